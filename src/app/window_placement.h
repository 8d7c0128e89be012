// The window's zoom and full-screen state, kept in the store from one run
// of the program to the next.
#pragma once

namespace varnok {

class Store;
class Window;

// Before the title window first sizes itself. Missing values leave the
// window as it is; a stored zoom is kept within a quarter and four times.
void RestoreWindowPlacement(Store& store, Window& window);
// After each drive and when the program ends; errors are ignored.
void SaveWindowPlacement(Store& store, const Window& window);

}  // namespace varnok
