#pragma once

/// What both programs, the window and the controller without one, are to Qt: the same name and
/// organisation (so the same settings store, layout file and log folder), the same version and
/// the same log filter.
namespace ProgramIdentity {

/// Sets the identity and the log filter; call once the application object exists.
void apply();

} // namespace ProgramIdentity
