// Devices and windows of the engine that this build does not have yet: the sound device and sound
// thread, the MIDI plug-in, movies and Flash, DirectDraw, the menu-bar popup and the menus, full-screen
// mode, the screen-saver arguments. Each entry point is where start-up, the frame and shutdown call
// them; until they are built each one does nothing and reports "absent" where a caller relies on it,
// so that sound stays disabled and nothing pretends to have worked.
#pragma once

// sound device: not built yet. -1: no device, sound stays disabled.
int create_sound_device();
void release_sound_device();
// sound thread (and the keep-alive sound): not built yet. -1: not started (engine.sound_thread_state
// stays 255).
int start_sound_thread();
// MIDI plug-in: not built yet; its entries stay empty.
void load_midi_plugin();
void release_midi_plugin();
// Movies and Flash: not built yet; no movie ever plays.
bool full_window_movie_playing();
void stop_movies();
void release_movie_support();
// DirectDraw: not used on this platform; version 0.
int directx_version();
void prepare_direct_draw();
void release_direct_draw();
// Menu-bar popup and menus: not built yet.
void create_menu_bar_popup();
void track_menu_bar_popup();
void show_pending_popup_menu();
void destroy_menu_tables();
// Full-screen mode: not built yet. Returns false: the mode was not switched.
bool enter_full_screen();
void leave_full_screen();
// Screen-saver arguments: not built yet. Returns false: the process is not done, start normally.
bool run_screen_saver_dispatch();
