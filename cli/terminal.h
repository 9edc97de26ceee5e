#pragma once

// What the tool needs to know of the terminal and the standard descriptors it was started with.

namespace cli {

// Whether stderr is a terminal.
bool ErrIsTerminal();

// The width of the terminal stderr shows in, in columns, asked anew on each call so that a resized
// window is followed; 80 when it cannot be told.
int ErrTerminalColumns();

// A program started with stdin, stdout or stderr closed would hand the next file it opens (its log,
// a device) the number of the closed one, and then print its results into that file. Each closed one
// is filled with /dev/null opened for reading only, so that writes to it fail and are reported
// instead of landing somewhere. Call first in main.
void FillClosedStandardDescriptors();

}  // namespace cli
