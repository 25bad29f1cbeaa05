// The camera commands of the language (campos, camtarget, camup, camdolly, camorbit, campan, camroll,
// camzoom, camva, camproj), on the scale of the subplot the runtime names current. The runtime's extension
// rows find that scale and call TVCameraCommand with their inputs on the stack.
#pragma once
#include "engine/zia_context.h"
#include "figures/tv_scale.h"

enum class TVCamCommand { Position, Target, Up, Dolly, Orbit, Pan, Roll, Zoom, ViewAngle, Projection };

// Runs the command with nIn inputs on the stack (the first deepest); they are removed on success, and the
// value asked for is pushed when nOut is 1, or when there is neither input nor output (it is then shown).
// A null scale (no current subplot) is 400. changed tells whether the caller must mark the figure for
// redrawing.
int TVCameraCommand(ZIAContext* ctx, TVScale* scale, TVCamCommand command, int64_t nIn, int64_t nOut,
                    bool* changed);
