.pragma library

// Splits a menu text at its mnemonic marker: the first "&" that is not the last character.
// Returns the text to display (without that "&") and the mnemonic character, upper-cased, or an
// empty mnemonic when there is none (no "&", or only a trailing one, which is then kept).
function parse(text) {
    const marker = text.indexOf("&");
    if (marker < 0 || marker === text.length - 1)
        return { displayText: text, mnemonic: "" };
    return {
        displayText: text.slice(0, marker) + text.slice(marker + 1),
        mnemonic: text.charAt(marker + 1).toUpperCase()
    };
}
