// Placeholders for the devices this build does not have yet (see later_devices.h). None of them
// pretends success where a caller relies on the result.
#include "shell/later_devices.h"

int create_sound_device() { return -1; }  // sound device: not built yet
void release_sound_device() {}
int start_sound_thread() { return -1; }   // sound thread: not built yet
void load_midi_plugin() {}                // MIDI plug-in: not built yet
void release_midi_plugin() {}
bool full_window_movie_playing() { return false; }  // movies: not built yet
void stop_movies() {}
void release_movie_support() {}
int directx_version() { return 0; }       // DirectDraw: not used here
void prepare_direct_draw() {}
void release_direct_draw() {}
void create_menu_bar_popup() {}           // menus: not built yet
void track_menu_bar_popup() {}
void show_pending_popup_menu() {}
void destroy_menu_tables() {}
bool enter_full_screen() { return false; }  // full-screen mode: not built yet
void leave_full_screen() {}
bool run_screen_saver_dispatch() { return false; }  // screen saver: not built yet
