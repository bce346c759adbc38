// Layouts of the compiled files in zsbin, shared by their writer (tools/zsc) and their loaders.
//
// All integers are little-endian, texts Shift-JIS. Every file starts with a 4-byte tag (written by the
// compiler so that a tool can tell the files apart; the engine does not read it) and a 4-byte version
// word; only zst.zbn's version is checked by the engine. Offsets below are byte offsets into the file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

inline constexpr uint32_t kScriptFormatVersion = 404;   // zst.zbn version; also system variable 60

// File names as the engine names them.
inline constexpr const char* kErrorTextFile = "zsbin\\zse.zbn";
inline constexpr const char* kCommandListFile = "zsbin\\zsc.zbn";
inline constexpr const char* kProjectHeaderFile = "zsbin\\zst.zbn";
inline constexpr const char* kScriptListFile = "zsbin\\zst_list.zbn";
inline constexpr const char* kVariableFile = "zsbin\\zsv.zbn";
inline constexpr const char* kLabelFile = "zsbin\\zsl.zbn";
inline constexpr const char* kScriptFileFormat = "zsbin\\zst%05d.zbn";   // by script index
inline constexpr const char* kProjectConfigFile = "zsbin\\zscfg.zbn";
inline constexpr const char* kSymbolFile = "zsbin\\zsymbols.tsv";      // names for --dump-vars

// The tags of the first four bytes (not read by the engine).
inline constexpr std::array<char, 4> kTagErrorTexts{'Z', 'S', 'E', '1'};
inline constexpr std::array<char, 4> kTagCommandList{'Z', 'S', 'C', '1'};
inline constexpr std::array<char, 4> kTagProjectHeader{'Z', 'S', 'T', '1'};
inline constexpr std::array<char, 4> kTagScriptList{'Z', 'S', 'T', 'L'};
inline constexpr std::array<char, 4> kTagVariables{'Z', 'S', 'V', '1'};
inline constexpr std::array<char, 4> kTagLabels{'Z', 'S', 'L', '1'};
inline constexpr std::array<char, 4> kTagScript{'Z', 'S', 'S', '1'};
inline constexpr std::array<char, 4> kTagProjectConfig{'Z', 'C', 'F', 'G'};

// ---- zse.zbn: error texts --------------------------------------------------------------------------
// 0 tag, 4 version, 8 entry count, 12 not read, 16 entries: 4-byte code, NUL-terminated format text.
inline constexpr int kErrorTextsCountOffset = 8;
inline constexpr int kErrorTextsEntriesOffset = 16;
inline constexpr int kErrorTextsMaxEntries = 256;   // the engine keeps at most this many

// ---- zsc.zbn: command list -------------------------------------------------------------------------
// 0 tag, 4 version, 8 command count, 12 not read, 16 command entries in command-index order:
//   name NUL, 1 byte parameter count P, P x (name NUL, 1 byte value type, 1 byte check);
// then 37 NUL-terminated run-time library error texts, then a 256-byte table (kept, unused).
inline constexpr int kCommandListCountOffset = 8;
inline constexpr int kCommandListEntriesOffset = 16;
inline constexpr int kLibraryErrorTextCount = 37;
inline constexpr int kCommandListTrailerTableSize = 256;

// ---- zst.zbn: project header -----------------------------------------------------------------------
inline constexpr int kProjectHeaderVersionOffset = 4;
inline constexpr int kProjectHeaderVariableCountOffset = 8;   // N: variable numbers run 0..N
inline constexpr int kProjectHeaderProjectValueOffset = 12;   // system variable 70
inline constexpr int kProjectHeaderSize = 16;

// ---- zst_list.zbn: script list ---------------------------------------------------------------------
// 0 tag, 4 version, 8 script count S, 12 entries: 4-byte index, 4-byte name length L, L name bytes,
// 16 bytes not read by the engine (the compiler writes the source's size, its CRC-32 and 8 zero bytes).
inline constexpr int kScriptListCountOffset = 8;
inline constexpr int kScriptListEntriesOffset = 12;
inline constexpr int kScriptListEntryFixedSize = 24;   // entry size = L + 24
inline constexpr int kMaxScripts = 65535;              // script indices are 16-bit in labels

// ---- zsv.zbn: variable declarations ----------------------------------------------------------------
// 0 tag, 4 version, 8 record count (2 bytes), 10 records:
//   1 scope, 2 script index, 2 variable number, 1 type, 1 dimension count D, 4*D sizes, value:
//   type 1: int64; type 2: double; type 3: 2-byte length n + n bytes of text expression.
inline constexpr int kVariableFileCountOffset = 8;
inline constexpr int kVariableFileRecordsOffset = 10;
inline constexpr int kVariableRecordFixedSize = 7;
enum VariableScope : uint8_t { scope_global = 1, scope_script = 2 };
enum VariableType : uint8_t { variable_none = 0, variable_integer = 1, variable_real = 2, variable_text = 3 };
inline constexpr int kMaxDimensions = 8;
inline constexpr int kFirstScriptVariable = 1000;   // numbers below are system variables
inline constexpr int kMaxVariableNumber = 65535;    // variable opcodes carry 16-bit numbers
inline constexpr int kMaxVariableRecords = 65535;   // the record count is 16-bit

// ---- zsl.zbn: labels -------------------------------------------------------------------------------
// 0 tag, 4 version, 8 label count, 12 256 x 4-byte bucket starts, 1036 label records ordered by the
// top byte of their CRC-32: 1 name length L, L bytes, 4 CRC-32, 4 instruction index, 2 script index,
// 1 condition-block depth, 1 loop depth (size L + 13). Bucket k = index of the first label whose
// CRC-32 has top byte k (a bucket without labels starts at the next one's first label).
inline constexpr int kLabelCountOffset = 8;
inline constexpr int kLabelBucketsOffset = 12;
inline constexpr int kLabelBucketCount = 256;
inline constexpr int kLabelRecordsOffset = 12 + 4 * kLabelBucketCount;   // 1036
inline constexpr int kLabelRecordFixedSize = 13;
inline constexpr int kMaxLabelNameLength = 255;

// ---- zst%05d.zbn: one compiled script --------------------------------------------------------------
// 0 tag, 4 version, 8 instruction count I, 12 instruction area size C, 16 argument area size A,
// 20 expression area size E, 24 line table size T, 28 not read (the compiler writes 0), 32 areas.
// The four areas are each XORed with script_key, byte i with key byte i mod 4.
inline constexpr int kScriptInstructionCountOffset = 8;
inline constexpr int kScriptInstructionSizeOffset = 12;
inline constexpr int kScriptArgumentSizeOffset = 16;
inline constexpr int kScriptExpressionSizeOffset = 20;
inline constexpr int kScriptLineTableSizeOffset = 24;
inline constexpr int kScriptAreasOffset = 32;
inline constexpr int kInstructionSize = 4;    // command index, argument count, 2 bytes not read
inline constexpr int kArgumentSize = 12;      // see ArgumentRecord
inline constexpr int kLineEntrySize = 4;      // source line per instruction
inline constexpr int kMaxArguments = 95;      // argument slots 1..95
inline constexpr int kMaxParameterIndex = 95; // slot_of has 96 entries

// Argument record offsets.
inline constexpr int kArgParameterIndex = 0;
inline constexpr int kArgKind = 2;
inline constexpr int kArgOperator = 3;
inline constexpr int kArgLength = 4;    // expression length; control flow: an instruction index
inline constexpr int kArgOffset = 8;    // expression offset in the expression area

// A jump argument pre-resolved at load time carries label index + this in its length word.
inline constexpr uint32_t kResolvedLabelFlag = 0x10000000;
inline constexpr uint32_t kResolvedLabelMask = 0x0FFFFFFF;

// Descrambles (or scrambles: the operation is its own inverse) one area in place.
inline void scramble_area(uint8_t* area, uint32_t size, const uint8_t key[4]) {
  for (uint32_t i = 0; i < size; ++i) area[i] ^= key[i & 3];
}

// ---- zscfg.zbn: project configuration --------------------------------------------------------------
// 0 16-byte header (tag, version, 8 zero bytes), then the fields below; 60 not read; 64 title length
// L (2 bytes), 66 L bytes of title (at most 128).
inline constexpr int kConfigWidthOffset = 16;
inline constexpr int kConfigHeightOffset = 20;
inline constexpr int kConfigVisibleOffset = 24;
inline constexpr int kConfigPictureProbeOffset = 28;   // 8 bytes, 0..3 used: 0 skip 1 png 2 bmp 3 jpg 4 gif
inline constexpr int kConfigSoundProbeOffset = 36;     // 4 bytes, 0..1 used: 1 ogg 2 wav
inline constexpr int kConfigThreadedFramesOffset = 40;
inline constexpr int kConfigDebugModeOffset = 44;
inline constexpr int kConfigSoundOffset = 48;
inline constexpr int kConfigResizableOffset = 52;
inline constexpr int kConfigFramedOffset = 56;
inline constexpr int kConfigTitleLengthOffset = 64;
inline constexpr int kConfigTitleOffset = 66;
inline constexpr int kConfigMaxTitleLength = 128;
inline constexpr int kConfigMinWidth = 128, kConfigMaxWidth = 2048;
inline constexpr int kConfigMinHeight = 16, kConfigMaxHeight = 2048;

// ---- the developer link's shared blocks ------------------------------------------------------------
inline constexpr const char* kLinkBlockName = "ZEPRACompilerFileMapObject";
inline constexpr const char* kLinkFilesBlockName = "ZEPRACompilerFileMapObject2";
inline constexpr int kLinkBlockSize = 512;
inline constexpr int kLinkDoneOffset = 0;          // compiler: 1 when finished
inline constexpr int kLinkReadyOffset = 4;         // engine: 1 when the second block exists
inline constexpr int kLinkResultOffset = 12;       // compiler: 1 = success
inline constexpr int kLinkFileCountOffset = 16;    // compiler
inline constexpr int kLinkFilesSizeOffset = 20;    // compiler: size of the second block (0 means 16)
inline constexpr int kLinkVersionOffset = 128;     // engine: 404
inline constexpr int kLinkFolderOffset = 132;      // engine: exe_folder; compiler: the project folder
inline constexpr int kLinkFolderCapacity = kLinkBlockSize - kLinkFolderOffset;   // with its NUL
inline constexpr const char* kCompilerProgram = "system\\ZSCom\\ZSCom";

// The engine passes a tag after "zs" (eight hex digits of the CRC-32 of its game folder) and both sides
// append it to the block names, so that two games in development (or tests running side by side) never
// share blocks; the instance lock keeps one engine per game folder. Without a tag the names are as above.
inline void link_block_name(char* out, size_t out_size, const char* base, const char* tag) {
  if (tag && *tag) std::snprintf(out, out_size, "%s_%s", base, tag);
  else std::snprintf(out, out_size, "%s", base);
}

// Words of the first block. The two processes poll each other's words, so every read is an acquire and
// every write a release: the bytes a side wrote before a flag are visible once the flag is.
inline uint32_t link_read_word(const uint8_t* block, int offset) {
  uint32_t v;
  std::atomic_thread_fence(std::memory_order_acquire);
  std::memcpy(&v, block + offset, 4);
  return v;
}

inline void link_write_word(uint8_t* block, int offset, uint32_t v) {
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(block + offset, &v, 4);
  std::atomic_thread_fence(std::memory_order_release);
}
