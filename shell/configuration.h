// The engine's configuration: the player's machine settings (zscfg.dat), the project configuration
// (zsbin\zscfg.zbn), the system facts and the write probe. All are read once during start-up into
// engine.machine, engine.config and engine.facts.
//
// Who calls it: engine_init, on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Reads zscfg.dat from the game folder. Always 0: a missing or short file leaves the defaults.
int read_machine_settings();
// Applies the 128-byte machine settings (a shorter block leaves the missing values 0).
void apply_machine_settings(std::span<const uint8_t> bytes);

// Fills the system facts: os_code, processor count, worker count, desktop size, depth, refresh. 0.
int read_system_facts();
// min(maximum, max(1, processors)); maximum 2, or 1 when the multi-threading switch is 0.
int worker_count_for(int processor_count, int multi_threading);

// Reads zsbin\zscfg.zbn: 0 success; -1 the file could not be loaded (reported by the file layer); 1 a
// value is out of range (reported here, fatal). Needs the window slots.
[[nodiscard]] int read_project_config();
// The same over bytes already loaded (tests and the reader above).
[[nodiscard]] int apply_project_config(std::span<const uint8_t> bytes);

// Creates .\zscfg.ini and deletes it again; sets engine.facts.read_only_folder when that fails. 0.
int probe_write_access();
