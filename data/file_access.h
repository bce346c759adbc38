// The file access layer: the one loader every data file of a game is read through.
//
// `load_file` finds a name in four places, in this order: the memory files made by scripts, the files
// the developer link handed over, the game folder on disk (not when the packs are appended to the
// executable), and the mounted packs. It reads the whole file into one malloc'd buffer that the caller
// owns and frees with free(). Pack members are checked against their Adler-32, repaired from their
// parity block when damaged, and inflated when stored compressed.
//
// Called from the frame thread, the sound thread and the main thread during start-up; the layer keeps no
// state between calls besides the tables it only reads (memory banks, link files, pack tables).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Where a file was found (FileHandle::source).
enum FileSource : int8_t {
  file_source_none = 0,    // not found
  file_source_disk = 1,    // a loose file of the game folder
  file_source_pack = 2,    // a member of a mounted pack
  file_source_link = 3,    // a file received through the developer link
  file_source_memory = 4,  // a memory file made by a script
};

// What a file holds, from its extension or its pack entry (FileHandle::kind).
enum FileKind : uint8_t {
  file_kind_unknown = 0,
  file_kind_bmp = 1,
  file_kind_png = 2,
  file_kind_jpeg = 3,
  file_kind_gif = 4,
  file_kind_wav = 5,
  file_kind_ogg = 6,
  file_kind_psd = 7,
};

// Filled by the lookup, then by the read. After a failed read, data must not be used nor freed.
struct FileHandle {
  int32_t size = 0;
  uint8_t* data = nullptr;   // malloc'd, the caller frees it
  int8_t source = file_source_none;
  uint8_t kind = file_kind_unknown;
  int32_t pack_entry = 0;    // index in the merged pack directory
  int32_t pack_index = 0;    // index of the pack in the mount list
  int32_t entry_pos = 0;     // offset of the member's data record inside its pack
  int32_t link_index = 0;
  int32_t memory_bank = 0;   // 0..3
  int32_t memory_index = 0;  // 0..512
};

// Results of load_file.
enum : int {
  load_ok = 0,
  load_not_found = -1,       // not found or not openable during the lookup
  load_damaged = -2,         // a pack member damaged beyond repair, or not inflatable
  load_read_failed = -3,     // open, memory or unknown stored form
};

// Reads path. With do_lookup false the caller has filled the source fields and only the read runs.
// report_lookup_errors governs the three lookup messages only; every later failure is reported.
[[nodiscard]] int load_file(FileHandle* handle, const char* path, bool report_lookup_errors,
                            bool do_lookup = true);

// 4, 3, 1 or 2 (the source) when found, 0 when found nowhere, -2 when a pack cannot be opened.
int find_file(FileHandle* handle, const char* path);
int find_memory_file(FileHandle* handle, const char* path);
int find_link_file(FileHandle* handle, const char* path);
int find_disk_file(FileHandle* handle, const char* path, bool detect_kind);
int find_pack_member(FileHandle* handle, const char* path);

// The kind of a file name by its extension (".bmp" 1, ".png" 2, ".jpg" 3, ".gif" 4, ".psd" 7,
// ".wav" 5, ".ogg" 6), or -1 when none matches.
int kind_from_extension(const char* path);

// Lower-cases ASCII A-Z in place; the second byte of a Shift-JIS double-byte character is left alone.
void normalize_file_name(char* text);
// Names equal ignoring ASCII case; the second byte of a Shift-JIS character is compared exactly.
bool file_names_equal(const char* a, const char* b);
// True when path ends in extension, ignoring ASCII case.
bool has_extension(const char* path, const char* extension);
// Shift-JIS lead bytes 0x81-0x9F and 0xE0-0xFC.
inline bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// ---------------------------------------------------------------------------------------------------
// Data files: a read stream over a file of the game, or, when the packs are appended to the executable,
// over the executable positioned at the pack base (offsets then count from the pack base). Reads go
// through the platform layer with explicit offsets (no buffering), so streams on several threads never
// share a position. The handle is closed when the DataFile goes out of scope.
struct DataFile {
  int handle = -1;
  uint64_t base = 0;       // pack base when data_in_exe, else 0
  uint64_t position = 0;   // relative to base
  uint64_t file_size = 0;  // of the whole file

  DataFile() = default;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  DataFile(DataFile&& other) noexcept;
  DataFile& operator=(DataFile&& other) noexcept;
  ~DataFile();
  bool is_open() const { return handle >= 0; }
  void close();
};

// Opens name for reading (relative names are taken from the game folder). With data_in_exe set the name
// is ignored and the executable is opened at the pack base. Returns 0 or -1 (nothing reported).
[[nodiscard]] int open_data_file(DataFile* file, const char* name);
// Opens a plain file (no redirection), for the tools and the mount scan.
[[nodiscard]] int open_plain_file(DataFile* file, const char* path);
void data_seek_start(DataFile* file, uint64_t offset);   // relative to the base
uint64_t data_tell(const DataFile* file);
// Each returns 0, or -1 at the end of the data or on a read error.
[[nodiscard]] int read_u8(DataFile* file, uint8_t* value);
[[nodiscard]] int read_u32(DataFile* file, uint32_t* value);
[[nodiscard]] int read_bytes(DataFile* file, void* out, size_t size);
// Bytes from the base to the end of the file.
uint64_t data_size(const DataFile* file);

// The path of the executable that carries appended data (the running engine, or a test's stand-in).
const char* executable_file_path();
// The pack base inside the executable (set by check_appended_data).
extern uint64_t appended_pack_base;

// Checks the stored bytes of a member against expected_adler and repairs one damaged 1024-byte block from
// the repair data that follow the stored bytes (file stands there). 0 intact, 1 repaired, -1 beyond repair.
int verify_member(DataFile* file, uint8_t* data, uint32_t length, uint32_t expected_adler,
                  const char* path);

// Plain members of at least this many bytes are copied out of a read-only mapping of the pack and
// checksummed in the same pass; smaller ones are read and then checksummed, which is faster for them
// (a mapping costs a few microseconds and its page faults: at 1 MB it lost by 10 %, from 4 MB on it won).
constexpr uint32_t kMappedMemberSize = 4u << 20;

// ---------------------------------------------------------------------------------------------------
// Memory files: four banks filled by the file command; this layer only reads them.
constexpr int kMemoryBankCount = 4;
constexpr int kMemoryBankCapacity = 513;
constexpr int kMemoryNameCapacity = 1024;
struct MemoryFile {
  char name[kMemoryNameCapacity];
  int32_t size;
  uint8_t* data;   // malloc'd, owned by the bank
  uint8_t kind;
};
struct MemoryBank {
  int count = 0;
  std::array<MemoryFile, kMemoryBankCapacity> entries{};
};
extern std::array<MemoryBank, kMemoryBankCount> memory_banks;
// Appends an entry, taking ownership of data (malloc'd). -1 when the bank is full or the name too long
// (data is then freed).
int add_memory_file(int bank, const char* name, uint8_t* data, int32_t size, uint8_t kind);
void clear_memory_bank(int bank);

// ---------------------------------------------------------------------------------------------------
// Files the developer link received (served before disk). add_link_file copies the bytes; 0 or -1.
int add_link_file(const char* name, const void* data, size_t size);
void clear_link_files();
int link_file_count();
