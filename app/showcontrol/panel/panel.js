// The show-control panel: shows the state the event stream sends and asks for changes through
// the HTTP interface. The buttons show what the controller reports, not what was pressed, so a
// press shows as pending until the report comes back.
"use strict";

const PATTERNS = ["off", "white", "red", "green", "blue", "black", "ramp", "grid", "id"];
const ROLE_NAMES = {
  Master: "Master", HotBackup: "Hot backup", ColdBackup: "Cold backup",
  Started: "Starting", Initialize: "Starting", Idle: "Idle",
};
const OUTPUT_NAMES = { live: "Live video", hold: "Holding last frame", black: "No video: black", test: "No video: test pattern" };

const state = { output: {}, sources: {}, peers: [], fixtures: new Map() };
let fade = 0;
let draggingSince = 0;
let reconnectDelay = 500;

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function toast(message) {
  const box = $("toast");
  box.textContent = message;
  box.classList.add("shown");
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => box.classList.remove("shown"), 3500);
}

async function request(method, path, body) {
  try {
    const response = await fetch(path, {
      method,
      headers: body ? { "Content-Type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    if (!response.ok) {
      const answer = await response.json().catch(() => ({}));
      toast(answer.error ? `Refused: ${answer.error}` : `Refused (${response.status})`);
      return null;
    }
    return await response.json();
  } catch (error) {
    toast("The controller cannot be reached");
    return null;
  }
}

// A button waits for the report of what it asked for, at most a few seconds.
function pending(button, until) {
  button.classList.add("pending");
  const started = Date.now();
  const check = () => {
    if (until() || Date.now() - started > 3000) button.classList.remove("pending");
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}

function setOutput(change) {
  return request("PUT", "/api/v1/output", change);
}

// -- rendering ---------------------------------------------------------------------------

function renderOutput() {
  const output = state.output;
  const blackout = $("blackout");
  blackout.setAttribute("aria-pressed", String(!!output.blackout));
  $("blackout-sub").textContent = output.blackout ? "Output dark · tap to restore" : "Output live";
  $("freeze").setAttribute("aria-pressed", String(!!output.freeze));
  $("freeze").textContent = output.freeze ? "Frozen" : "Freeze";
  if (Date.now() - draggingSince > 600 && typeof output.intensity === "number") {
    $("intensity").value = String(Math.round(output.intensity * 100));
    $("intensity-value").textContent = `${Math.round(output.intensity * 100)} %`;
  }
  const test = output.test || "off";
  $("test-value").textContent = test === "off" ? "Off" : test;
  for (const button of $("patterns").children)
    button.setAttribute("aria-checked", String(button.dataset.pattern === test));
}

function renderSource(id, source, onAir) {
  const box = $(id);
  box.dataset.state = source.state || "not chosen";
  box.dataset.onair = String(onAir);
  box.querySelector(".name").textContent = source.name || "Not chosen";
  box.querySelector(".state").textContent = source.state || "not chosen";
  box.title = source.reason || "";
}

function renderSources() {
  const sources = state.sources;
  if (!sources.primary) return;
  renderSource("source-primary", sources.primary, sources.onAir === "primary");
  renderSource("source-secondary", sources.secondary, sources.onAir === "secondary");
  $("video-output").textContent = OUTPUT_NAMES[sources.output] || "";
}

function renderPeers() {
  const role = $("role");
  role.dataset.role = state.role || "";
  role.textContent = ROLE_NAMES[state.role] || state.role || "No role yet";
  const list = $("peers");
  list.replaceChildren();
  const self = element("li", "item");
  self.dataset.online = "true";
  self.append(element("span", "dot"));
  const text = element("span", "text");
  text.append(element("span", "title", "This controller"));
  text.append(element("span", "detail", `${ROLE_NAMES[state.role] || state.role || "No role yet"} · ${state.ownId || ""}`));
  self.append(text);
  if (state.master && state.master === state.ownId) {
    const badges = element("span", "badges");
    badges.append(element("span", "badge master", "Master"));
    self.append(badges);
  }
  list.append(self);
  for (const peer of state.peers || []) {
    const item = element("li", "item");
    item.dataset.online = "true";
    item.append(element("span", "dot"));
    const body = element("span", "text");
    body.append(element("span", "title", peer.host || peer.address || peer.id));
    body.append(element("span", "detail", `${peer.address} · ${peer.id}`));
    item.append(body);
    if (peer.master) {
      const badges = element("span", "badges");
      badges.append(element("span", "badge master", "Master"));
      item.append(badges);
    }
    list.append(item);
  }
  const network = state.interface || {};
  $("network").textContent = network.state || "";
}

// Rows are kept and updated in place, never rebuilt: a row replaced under a finger would
// swallow the tap.
const fixtureRows = new Map();

function fixtureRow(id) {
  let row = fixtureRows.get(id);
  if (row) return row;
  row = element("li", "item");
  row.dataset.id = id;
  row.append(element("span", "dot"));
  const text = element("span", "text");
  const heading = element("span", "heading");
  heading.append(element("span", "title"), element("span", "badges"));
  text.append(heading, element("span", "detail"));
  row.append(text);
  const identify = element("button");
  identify.type = "button";
  identify.addEventListener("click", () => {
    const fixture = state.fixtures.get(id);
    if (fixture)
      request("POST", `/api/v1/fixtures/${id}/identify`, { seconds: fixture.identify ? 0 : 5 });
  });
  row.append(identify);
  fixtureRows.set(id, row);
  return row;
}

function renderFixtures() {
  const list = $("fixtures");
  const fixtures = [...state.fixtures.values()].sort(
      (a, b) => (b.online - a.online) || (a.name || "").localeCompare(b.name || "") || a.id.localeCompare(b.id));
  const online = fixtures.filter((fixture) => fixture.online).length;
  $("fixture-count").textContent = fixtures.length ? `${online} of ${fixtures.length} online` : "None";
  for (const [id, row] of fixtureRows) {
    if (!state.fixtures.has(id)) {
      row.remove();
      fixtureRows.delete(id);
    }
  }
  let empty = list.querySelector(".empty");
  if (!fixtures.length && !empty) {
    empty = element("li", "empty", "No fixture has announced itself yet.");
    list.append(empty);
  } else if (fixtures.length && empty) {
    empty.remove();
  }
  fixtures.forEach((fixture, index) => {
    const row = fixtureRow(fixture.id);
    row.dataset.online = String(fixture.online);
    row.querySelector(".title").textContent = fixture.name || "Unnamed fixture";
    const where = fixture.online ? fixture.address : "offline";
    row.querySelector(".detail").textContent = `${where} · …${fixture.id.slice(-6)}`;
    const badges = row.querySelector(".badges");
    const wanted = [];
    if (fixture.muted) wanted.push(["badge muted", "Muted"]);
    if (fixture.test && fixture.test !== "off") wanted.push(["badge test", fixture.test]);
    if (badges.textContent !== wanted.map((badge) => badge[1]).join(""))
      badges.replaceChildren(...wanted.map(([className, text]) => element("span", className, text)));
    const identify = row.querySelector("button");
    identify.className = fixture.identify ? "identifying" : "";
    identify.textContent = fixture.identify ? "Identifying" : "Identify";
    identify.disabled = !fixture.online;
    if (list.children[index] !== row) list.insertBefore(row, list.children[index] || null);
  });
}

function render() {
  renderOutput();
  renderSources();
  renderPeers();
  renderFixtures();
}

// -- the event stream --------------------------------------------------------------------

function apply(message) {
  if (message.type === "state") state.fixtures.clear();
  for (const key of ["role", "ownId", "master", "peers", "interface", "sources", "output"]) {
    if (key in message) state[key] = message[key];
  }
  for (const fixture of message.fixtures || []) state.fixtures.set(fixture.id, fixture);
  for (const id of message.removedFixtures || []) state.fixtures.delete(id);
  render();
}

function connect() {
  const socket = new WebSocket(`${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/api/v1/events`);
  socket.addEventListener("open", () => {
    reconnectDelay = 500;
    document.body.dataset.connected = "true";
    $("link-text").textContent = "Live";
  });
  socket.addEventListener("message", (event) => {
    try {
      apply(JSON.parse(event.data));
    } catch (error) {
      console.warn("unreadable event", error);
    }
  });
  socket.addEventListener("close", () => {
    document.body.dataset.connected = "false";
    $("link-text").textContent = "Reconnecting";
    setTimeout(connect, reconnectDelay);
    reconnectDelay = Math.min(reconnectDelay * 2, 5000);
  });
}

// -- controls ----------------------------------------------------------------------------

function setUp() {
  for (const name of PATTERNS) {
    const button = element("button", "", name === "id" ? "ID" : name);
    button.type = "button";
    button.setAttribute("role", "radio");
    button.dataset.pattern = name;
    button.addEventListener("click", () => {
      pending(button, () => state.output.test === name);
      setOutput({ test: name });
    });
    $("patterns").append(button);
  }

  for (const button of $("fades").children) {
    button.addEventListener("click", () => {
      fade = Number(button.dataset.fade);
      for (const other of $("fades").children)
        other.setAttribute("aria-checked", String(other === button));
      $("fade-value").textContent = fade ? `${fade} s` : "Cut";
    });
  }

  $("blackout").addEventListener("click", () => {
    const wanted = !state.output.blackout;
    pending($("blackout"), () => state.output.blackout === wanted);
    setOutput(fade ? { blackout: wanted, fade } : { blackout: wanted });
  });

  $("freeze").addEventListener("click", () => {
    const wanted = !state.output.freeze;
    pending($("freeze"), () => state.output.freeze === wanted);
    setOutput({ freeze: wanted });
  });

  $("switch").addEventListener("click", () => {
    const before = state.sources.onAir;
    pending($("switch"), () => state.sources.onAir !== before);
    request("POST", "/api/v1/source/switch");
  });

  // A fader: at most ten changes a second while it moves, and the last value when it stops.
  const slider = $("intensity");
  let lastSent = 0;
  let queued = null;
  const send = () => {
    lastSent = Date.now();
    queued = null;
    setOutput({ intensity: Number(slider.value) / 100 });
  };
  slider.addEventListener("input", () => {
    draggingSince = Date.now();
    $("intensity-value").textContent = `${slider.value} %`;
    if (Date.now() - lastSent >= 100) send();
    else if (!queued) queued = setTimeout(send, 100 - (Date.now() - lastSent));
  });
  slider.addEventListener("change", () => {
    draggingSince = Date.now();
    clearTimeout(queued);
    send();
  });

  render();
  connect();
}

setUp();
