// zpack: the pack tool. Creates packs (plain or zlib members, names disguised, Adler-32 checks, one
// parity block of repair data per member), lists, verifies and extracts them, and bundles a pack with a
// copy of the engine into one executable game.
//
// It reads and writes the format through data/pack_format.h, the code the engine mounts and reads packs
// with, so the two cannot drift apart. Every output is written under a temporary name in the target's
// folder and renamed into place only when complete.
#include <sys/stat.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "data/checksums.h"
#include "data/file_access.h"
#include "data/pack_format.h"
#include "data/packs.h"
#include "data/shared_keys.h"

namespace fs = std::filesystem;

namespace {

// The command functions return these values and main passes them on as the exit status, so a
// calling script can tell damaged data from a run that failed.
constexpr int kExitOk = 0;
constexpr int kExitDamaged = 1;   // verify / extract found damaged members
constexpr int kExitError = 2;     // bad usage or input, or an output that could not be written

void usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  zpack create OUT.zpf [--store|--compress] [--no-repair] (DIR | DIR=PREFIX | FILE=NAME) ...\n"
               "  zpack list PACK\n"
               "  zpack verify PACK\n"
               "  zpack extract PACK [DIR]\n"
               "  zpack bundle --engine ZEPRA --pack PACK [--preview BMP] --out FILE\n");
}

// Returns the error status so that callers can report and leave in one statement. The format may
// use up to two %s; unused arguments are ignored. Names and paths belong in the arguments, not in
// the format, where a percent sign would be interpreted.
int fail(const char* format, const std::string& a = {}, const std::string& b = {}) {
  std::fprintf(stderr, "zpack: ");
  std::fprintf(stderr, format, a.c_str(), b.c_str());
  std::fputc('\n', stderr);
  return kExitError;
}

// ---------------------------------------------------------------------------------------------------
// Text: names on disk are UTF-8, names inside packs are Shift-JIS (CP932), as the engine uses them.

bool convert(const char* from, const char* to, const std::string& in, std::string* out) {
  // Pure ASCII is copied without opening a converter, so such names work even where iconv lacks
  // CP932.
  bool ascii = true;
  for (unsigned char c : in) ascii &= c < 0x80;
  if (ascii) {
    *out = in;
    return true;
  }
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  // Four output bytes per input byte cover both directions; a half-width kana, for example, is one
  // byte in CP932 and three in UTF-8.
  std::string result(in.size() * 4 + 4, '\0');
  // iconv takes a non-const pointer but does not change the input.
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = result.data();
  size_t dst_left = result.size();
  const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  // Invalid or cut-off characters fail the whole conversion, and *out is left as it was.
  if (r == size_t(-1) || src_left != 0) return false;
  // dst_left counts the unused end of the buffer: 44 bytes with 30 left become a 14-byte result.
  result.resize(result.size() - dst_left);
  *out = result;
  return true;
}
bool utf8_to_sjis(const std::string& in, std::string* out) { return convert("UTF-8", "CP932", in, out); }
bool sjis_to_utf8(const std::string& in, std::string* out) { return convert("CP932", "UTF-8", in, out); }

// For messages and listings only. A name that cannot be converted is shown with its raw bytes, so
// that a member is still reported.
std::string shown_name(const char* sjis) {
  std::string u;
  return sjis_to_utf8(sjis, &u) ? u : std::string(sjis);
}

// ---------------------------------------------------------------------------------------------------
// Files.

bool read_whole_file(const fs::path& path, std::vector<uint8_t>* out) {
  // Only regular files: a folder opens as a stream whose "size" is meaningless (and would be allocated).
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, which must not reach the resize below as a huge size.
  if (size < 0) return false;
  in.seekg(0);
  out->resize(size_t(size));
  return size == 0 || bool(in.read(reinterpret_cast<char*>(out->data()), size));
}

// An output written under a temporary name beside the target; commit() renames it into place, and the
// destructor removes it when commit was never reached.
struct TemporaryOutput {
  // Both paths share a folder, so the rename stays within one file system and can replace an old
  // target in one step.
  fs::path target, temporary;
  std::FILE* file = nullptr;
  bool committed = false;

  bool open(const fs::path& to) {
    target = to;
    // The random suffix keeps runs that write the same target from sharing a temporary file, as in
    // game.zpf.tmp-0012ab34.
    std::random_device rd;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", unsigned(rd()));
    temporary = to;
    temporary += suffix;
    file = std::fopen(temporary.c_str(), "wb+");
    return file != nullptr;
  }
  // Offsets count from the start of the file, so parts may be written in any order. Size 0
  // succeeds without touching data, which may then be null, as with an absent preview.
  int write_at(uint64_t offset, const uint8_t* data, size_t size) {
    if (fseeko(file, off_t(offset), SEEK_SET) != 0) return -1;
    return (size == 0 || std::fwrite(data, 1, size, file) == size) ? 0 : -1;
  }
  // Call once, after the last write. On any failure committed stays false and the destructor
  // removes the temporary file; the old target, if there is one, is untouched.
  bool commit(mode_t mode = 0) {
    // The contents must be on disk before the rename. Otherwise a power loss could leave the final
    // name on an incomplete file.
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) return false;
    // Set before the rename, so the file appears under its final name with its final permissions.
    // Mode 0 keeps those it was created with.
    if (mode && fchmod(fileno(file), mode) != 0) return false;
    if (std::fclose(file) != 0) {
      // The stream is gone even when fclose fails; clearing the pointer keeps the destructor from
      // closing it again.
      file = nullptr;
      return false;
    }
    file = nullptr;
    std::error_code ec;
    fs::rename(temporary, target, ec);
    committed = !ec;
    return committed;
  }
  ~TemporaryOutput() {
    if (file) std::fclose(file);
    if (!committed && !temporary.empty()) {
      std::error_code ec;
      fs::remove(temporary, ec);
    }
  }
};

// Progress on stderr, at most twice a second, for runs long enough to need it.
struct Progress {
  // last is initialised from start, so their order of declaration matters. The first message can
  // come half a second after construction at the earliest.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), last = start;
  bool shown = false;
  void update(const char* what, size_t done, size_t total) {
    const auto now = std::chrono::steady_clock::now();
    // The final call is let through whatever the time, so a run that has shown progress ends with
    // total/total. Three members done in 100 ms print nothing: the first two calls stop here and
    // the third at the next test.
    if (done < total && now - last < std::chrono::milliseconds(500)) return;
    if (!shown && done == total) return;   // a short run prints nothing
    last = now;
    shown = true;
    std::fprintf(stderr, "zpack: %s %zu/%zu\n", what, done, total);
  }
};

// ---------------------------------------------------------------------------------------------------
// A pack opened for reading: the header and the directory checked once, then members read by offset.
struct OpenPack {
  std::ifstream in;
  // The file's real size, against which the sizes and offsets recorded in the pack are checked.
  uint64_t size = 0;
  PackHeader header;
  std::vector<uint8_t> directory;
  std::vector<PackEntry> entries;

  // Returns kExitOk, or an error status after printing the message, so callers just pass a nonzero
  // result on. It must succeed before read_member is used.
  int open(const std::string& path) {
    in.open(path, std::ios::binary);
    if (!in) return fail("cannot open %s", path);
    in.seekg(0, std::ios::end);
    size = uint64_t(in.tellg());
    in.seekg(0);
    uint8_t head[kPackHeaderSize] = {};
    // A file shorter than a header is passed on with the length it has, and the parser decides
    // which error that is.
    const size_t got = size_t(std::min<uint64_t>(size, sizeof head));
    in.read(reinterpret_cast<char*>(head), std::streamsize(got));
    if (int e = parse_pack_header(std::span<const uint8_t>(head, got), &header))
      return fail("%s: %s", path, pack_error_text(e));
    // Tested before the resize, so a damaged size field cannot cause a huge allocation.
    if (uint64_t(kPackHeaderSize) + header.directory_size > size)
      return fail("%s: %s", path, pack_error_text(pack_directory_truncated));
    directory.resize(header.directory_size);
    in.seekg(kPackHeaderSize);
    if (!in.read(reinterpret_cast<char*>(directory.data()), std::streamsize(directory.size())))
      return fail("%s: %s", path, pack_error_text(pack_directory_truncated));
    const int walk = walk_pack_directory(directory, header.entry_count, [&](const PackEntry& e) {
      entries.push_back(e);
      return 0;
    });
    if (walk) return fail("%s: %s", path, pack_error_text(walk));
    return kExitOk;
  }

  // The stored bytes of an entry and its repair data (as far as the file holds them). False when the
  // stored bytes lie outside the file.
  bool read_member(const PackEntry& e, std::vector<uint8_t>* stored, std::vector<uint8_t>* repair) {
    // The sum needs 64 bits: offset FFFFFF00 with 200 (hex) stored bytes would wrap to 100 and
    // look valid.
    if (uint64_t(e.data_offset) + e.stored_size > size) return false;
    stored->resize(e.stored_size);
    // A failed read leaves the stream in an error state in which later seeks and reads fail too.
    // Clearing it keeps one bad member from spoiling the next.
    in.clear();
    in.seekg(std::streamoff(e.data_offset));
    if (!in.read(reinterpret_cast<char*>(stored->data()), std::streamsize(stored->size()))) return false;
    const uint64_t after = uint64_t(e.data_offset) + e.stored_size;
    // The longest repair data this member can have: 8 bytes of header, a 2-byte check per block of
    // 1024 bytes, and one parity block. For 3000 stored bytes that is 3 blocks, so 8 + 6 + 1024 =
    // 1038.
    const uint64_t wanted = 8 + (uint64_t(e.stored_size) + 1023) / 1024 * 2 + 1024;
    // Less is read near the end of the file. In a pack without repair data these bytes belong to
    // whatever follows, so check_member tests them before use.
    repair->resize(size_t(std::min(size - after, wanted)));
    in.read(reinterpret_cast<char*>(repair->data()), std::streamsize(repair->size()));
    repair->resize(size_t(in.gcount()));
    return true;
  }
};

// repaired means that the bytes in memory were put right; the pack on disk still holds the damage.
enum class MemberState { intact, repaired, damaged };

// Checks (and repairs in place) stored bytes with their repair data; the bytes the member reads as go
// to out. Mirrors what the engine's reader accepts.
MemberState check_member(const PackEntry& e, std::vector<uint8_t>* stored, const std::vector<uint8_t>& repair,
                         std::vector<uint8_t>* out) {
  // The bytes count as repair data only if the block size matches and the block count is the one
  // that follows from the stored size. Anything else, such as the start of the next member, leaves
  // the damage as it is.
  auto try_repair = [&]() {
    if (repair.size() < 8 || load_u32le(repair.data()) != kParityBlockSize) return false;
    const uint32_t blocks = load_u32le(repair.data() + 4);
    const size_t need = 8 + size_t(blocks) * 2 + kParityBlockSize;
    if (blocks != (uint64_t(stored->size()) + 1023) / 1024 || repair.size() < need) return false;
    std::span<const uint8_t> checks(repair.data() + 8, size_t(blocks) * 2);
    return repair_stored_bytes(stored->data(), uint32_t(stored->size()), e.checksum, blocks, checks,
                               repair.data() + 8 + size_t(blocks) * 2) == 1;
  };
  bool repaired = false;
  // The checksum covers the bytes as stored, before unpacking, so a repair can be made and
  // confirmed without zlib.
  if (adler32_of(stored->data(), stored->size()) != e.checksum) {
    if (!try_repair()) return MemberState::damaged;
    repaired = true;
  }
  if (e.stored_form == stored_plain) {
    // A plain member is stored as it reads, so two different sizes mean a wrong directory entry.
    if (e.stored_size != e.size) return MemberState::damaged;
    *out = *stored;
  } else if (e.stored_form == stored_zlib) {
    // Comes before the resize, so that an impossible size in the directory does not allocate
    // memory.
    if (!zlib_size_plausible(e.size, e.stored_size)) return MemberState::damaged;
    out->resize(e.size);
    uLongf length = e.size;
    // uncompress sets length to the bytes it really produced; a stream that ends early is refused
    // as well.
    if (uncompress(out->data(), &length, stored->data(), uLong(stored->size())) != Z_OK || length != e.size)
      return MemberState::damaged;
  } else {
    return MemberState::damaged;
  }
  return repaired ? MemberState::repaired : MemberState::intact;
}

// A member name as a relative path below DIR, or false when it would leave DIR (or has no UTF-8 form).
bool member_disk_path(const char* sjis_name, fs::path* out) {
  std::string utf8;
  // Converted before splitting, because the second byte of a Shift-JIS character can be 5C, the
  // backslash, as in ソ (83 5C). In UTF-8 a backslash byte is only a backslash.
  if (!sjis_to_utf8(sjis_name, &utf8)) return false;
  fs::path p;
  size_t start = 0;
  // The test is <= so that an empty last part is seen: "bgm\" gives "bgm" and then "", and is
  // refused, as is an empty name. "bgm\title.ogg" becomes bgm/title.ogg.
  while (start <= utf8.size()) {
    size_t end = utf8.find('\\', start);
    if (end == std::string::npos) end = utf8.size();
    const std::string part = utf8.substr(start, end - start);
    // A slash is an ordinary character in a member name but a separator on disk, so it could bring
    // in folder names this loop has not checked.
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return false;
    p /= part;
    start = end + 1;
  }
  *out = p;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Commands.

int command_create(int argc, char** argv) {
  if (argc < 1) return usage(), kExitError;
  // Without this, a forgotten output name would create a pack called --store.
  if (std::strncmp(argv[0], "--", 2) == 0)
    return fail("the pack to write comes first: zpack create OUT.zpf %s ...", argv[0]);
  const fs::path out_path = argv[0];
  PackWriteOptions options;
  options.compress = true;
  struct Input { fs::path file; std::string name; };
  std::vector<Input> inputs;
  // Options hold for the whole pack wherever they stand among the inputs; of --store and
  // --compress the last one counts.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--store") { options.compress = false; continue; }
    if (a == "--compress") { options.compress = true; continue; }
    if (a == "--no-repair") { options.repair_data = false; continue; }
    if (a.rfind("--", 0) == 0) return fail("unknown option %s", a);
    // DIR, DIR=PREFIX (the folder's files named PREFIX\\relative path) or FILE=NAME.
    std::error_code ec;
    // Split at the last =, so the path on disk may contain one: a=b.png=img\b.png takes the file
    // a=b.png and names it img\b.png.
    const size_t eq = a.rfind('=');
    const std::string source = eq == std::string::npos ? a : a.substr(0, eq);
    const std::string prefix = eq == std::string::npos ? std::string() : a.substr(eq + 1);
    if (fs::is_directory(source, ec)) {
      std::vector<fs::path> files;
      for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
      // The iterator reports errors through ec and ends the loop, so a folder read only in part is
      // caught here and not packed as if complete.
      if (ec) return fail("cannot read folder %s", source);
      // Folders are listed in no fixed order; sorting gives the same folder the same member order
      // each time.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        const fs::path rel = fs::relative(f, source, ec);
        if (ec) return fail("cannot name %s", f.string());
        // Compares the files themselves, so different spellings of one path match. If no earlier
        // pack exists, this is false and nothing is skipped.
        if (fs::equivalent(f, out_path, ec)) continue;   // the pack being written into the same folder
        std::string name = prefix;
        // Joins the parts with backslashes: prefix img and bg/a.png give img\bg\a.png, and without
        // a prefix bg\a.png.
        for (const auto& part : rel) name += (name.empty() ? "" : "\\") + part.string();
        inputs.push_back({f, name});
      }
      continue;
    }
    if (eq == std::string::npos || eq == 0 || eq + 1 == a.size())
      return fail("%s is neither a folder nor FILE=NAME", a);
    inputs.push_back({source, prefix});
  }
  if (inputs.empty()) return fail("no members given");

  // members[i] belongs to inputs[i], and the load callback below relies on it. An input that
  // cannot be used ends the command, so the two lists cannot shift against each other.
  std::vector<PackMemberInfo> members;
  for (const auto& in : inputs) {
    std::error_code ec;
    if (!fs::is_regular_file(in.file, ec)) return fail("%s is not a readable file", in.file.string());
    PackMemberInfo m;
    if (!utf8_to_sjis(in.name, &m.name)) return fail("member name %s has no Shift-JIS form", in.name);
    if (!normalize_member_name(&m.name)) return fail("member name %s is empty or longer than 255 bytes", in.name);
    // A name that extract would refuse is refused here, so every pack written can be unpacked again.
    fs::path below;
    if (!member_disk_path(m.name.c_str(), &below))
      return fail("member name %s has an empty, . or .. folder name", in.name);
    // An extension without a known kind gives a negative value, stored as 0 and listed as "-".
    const int kind = kind_from_extension(m.name.c_str());
    m.kind = kind < 0 ? 0 : uint8_t(kind);
    members.push_back(m);
  }
  if (members.size() > size_t(kMaxPackEntries))
    return fail("more members than the engine mounts (%s)", std::to_string(kMaxPackEntries));

  // Opened only after all names and the member count have passed, so those errors leave no trace
  // on disk.
  TemporaryOutput out;
  if (!out.open(out_path)) return fail("cannot write %s", out_path.string());
  Progress progress;
  std::string error;
  // Reads one input when the pack writer asks for it by index, so this function need not hold all
  // the files in memory.
  auto load = [&](size_t i, std::vector<uint8_t>* bytes, std::string* why) {
    if (read_whole_file(inputs[i].file, bytes)) return 0;
    *why = "cannot read " + inputs[i].file.string();
    return -1;
  };
  auto write_at = [&](uint64_t offset, const uint8_t* data, size_t size) { return out.write_at(offset, data, size); };
  auto show = [&](size_t done, size_t total) { progress.update("packing", done, total); };
  // Leaving here without commit removes the temporary file, and an older pack of that name stays
  // as it was.
  if (write_pack(members, load, options, write_at, show, &error) != 0) return fail("%s", error);
  if (!out.commit()) return fail("cannot write %s", out_path.string());
  std::printf("%s: %zu members\n", out_path.c_str(), members.size());
  return kExitOk;
}

const char* kind_name(uint8_t kind) {
  static constexpr const char* names[] = {"-", "bmp", "png", "jpeg", "gif", "wav", "ogg", "psd"};
  // The limit must match the length of the table; larger values come from the pack and are shown
  // as "?".
  return kind < 8 ? names[kind] : "?";
}

// Reads the header and directory only. Damage inside a member's data does not show here; verify
// looks for that.
int command_list(int argc, char** argv) {
  if (argc != 1) return usage(), kExitError;
  OpenPack pack;
  if (int r = pack.open(argv[0])) return r;
  std::printf("version %u, %u members\n", pack.header.version, pack.header.entry_count);
  std::printf("%-5s %-5s %10s %10s %10s  %s\n", "kind", "form", "size", "stored", "offset", "name");
  for (const auto& e : pack.entries)
    std::printf("%-5s %-5s %10u %10u %10u  %s\n", kind_name(e.kind),
                e.stored_form == stored_plain ? "plain" : e.stored_form == stored_zlib ? "zlib" : "?",
                e.size, e.stored_size, e.data_offset, shown_name(e.name).c_str());
  return kExitOk;
}

// Repairable members count as damaged too. With one of each kind among ten, the summary is "10
// members, 2 damaged (1 repairable)" and the status is 1. Repairs are tried in memory and the pack
// is not changed.
int command_verify(int argc, char** argv) {
  if (argc != 1) return usage(), kExitError;
  OpenPack pack;
  if (int r = pack.open(argv[0])) return r;
  size_t damaged = 0, repairable = 0;
  Progress progress;
  std::vector<uint8_t> stored, repair, bytes;
  for (size_t i = 0; i < pack.entries.size(); ++i) {
    const PackEntry& e = pack.entries[i];
    // Stays damaged when read_member fails, that is, when the stored bytes lie outside the file or
    // cannot be read.
    MemberState state = MemberState::damaged;
    if (pack.read_member(e, &stored, &repair)) state = check_member(e, &stored, repair, &bytes);
    if (state == MemberState::repaired) {
      ++damaged;
      ++repairable;
      std::printf("damaged, repairable: %s\n", shown_name(e.name).c_str());
    } else if (state == MemberState::damaged) {
      ++damaged;
      std::printf("damaged, not repairable: %s\n", shown_name(e.name).c_str());
    }
    progress.update("verifying", i + 1, pack.entries.size());
  }
  std::printf("%zu members, %zu damaged (%zu repairable)\n", pack.entries.size(), damaged, repairable);
  return damaged ? kExitDamaged : kExitOk;
}

// A member beyond repair is reported and skipped while the rest are still extracted, and the
// status becomes 1. A repaired member leaves the status at 0. An output that cannot be written
// ends the command at once.
int command_extract(int argc, char** argv) {
  if (argc < 1 || argc > 2) return usage(), kExitError;
  OpenPack pack;
  if (int r = pack.open(argv[0])) return r;
  const fs::path root = argc == 2 ? fs::path(argv[1]) : fs::path(".");
  int result = kExitOk;
  Progress progress;
  std::vector<uint8_t> stored, repair, bytes;
  // Every name is checked before anything is written.
  std::vector<fs::path> paths(pack.entries.size());
  for (size_t i = 0; i < pack.entries.size(); ++i)
    if (!member_disk_path(pack.entries[i].name, &paths[i]))
      return fail("member name %s is not a file name below the target folder", shown_name(pack.entries[i].name));
  for (size_t i = 0; i < pack.entries.size(); ++i) {
    const PackEntry& e = pack.entries[i];
    const fs::path& rel = paths[i];
    MemberState state = MemberState::damaged;
    if (pack.read_member(e, &stored, &repair)) state = check_member(e, &stored, repair, &bytes);
    if (state == MemberState::damaged) {
      std::fprintf(stderr, "zpack: damaged beyond repair, not extracted: %s\n", shown_name(e.name).c_str());
      result = kExitDamaged;
      continue;
    }
    if (state == MemberState::repaired) std::fprintf(stderr, "zpack: repaired: %s\n", shown_name(e.name).c_str());
    const fs::path target = root / rel;
    std::error_code ec;
    // The error is not looked at here; if the folder is missing, opening the output fails and is
    // reported.
    fs::create_directories(target.parent_path(), ec);
    // Declared inside the loop, so each member has its own temporary file, which is renamed or
    // removed before the next one starts.
    TemporaryOutput out;
    if (!out.open(target) || out.write_at(0, bytes.data(), bytes.size()) != 0 || !out.commit())
      return fail("cannot write %s", target.string());
    progress.update("extracting", i + 1, pack.entries.size());
  }
  return result;
}

int command_bundle(int argc, char** argv) {
  std::string engine_path, pack_path, preview_path, out_path;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i past it. False when the option is the last
    // argument, which ends in the usage like an unknown option.
    auto value = [&](std::string* to) {
      if (i + 1 >= argc) return false;
      *to = argv[++i];
      return true;
    };
    bool ok = false;
    if (a == "--engine") ok = value(&engine_path);
    else if (a == "--pack") ok = value(&pack_path);
    else if (a == "--preview") ok = value(&preview_path);
    else if (a == "--out") ok = value(&out_path);
    if (!ok) return usage(), kExitError;
  }
  if (engine_path.empty() || pack_path.empty() || out_path.empty()) return usage(), kExitError;

  std::vector<uint8_t> engine_bytes, pack_bytes, preview;
  if (!read_whole_file(engine_path, &engine_bytes)) return fail("cannot read %s", engine_path);
  if (!read_whole_file(pack_path, &pack_bytes)) return fail("cannot read %s", pack_path);
  {
    // Checks header and directory, not the members' data. The block closes the file again; the
    // bytes to append are already in pack_bytes.
    OpenPack check;   // refuse a pack the engine would not mount
    if (int r = check.open(pack_path)) return r;
  }
  if (!preview_path.empty()) {
    // The two BMP headers take 14 + 40 = 54 bytes, so the bytes tested next exist. Bytes 28 and 29
    // are the bits per pixel, low byte first.
    if (!read_whole_file(preview_path, &preview)) return fail("cannot read %s", preview_path);
    // The screen saver shows a 24-bit BMP file.
    if (preview.size() < 54 || preview[0] != 'B' || preview[1] != 'M' || preview[28] != 24 || preview[29] != 0)
      return fail("%s is not a 24-bit BMP file", preview_path);
  }
  // The engine finds the block by its recorded size and the pack by a 32-bit offset from there.
  if (engine_bytes.size() > 0xFFFFFFFFull || kAppendedHeaderSize + preview.size() > 0xFFFFFFFFull)
    return fail("%s: the result would not fit the 32-bit offsets of the appended data", engine_path);

  // The size record: the marker is read from this program's own copy, so the search pattern does not
  // occur in the engine file a second time.
  char marker[kSizeRecordMarkerLength];
  for (size_t i = 0; i < kSizeRecordMarkerLength; ++i) marker[i] = zepra_size_record.marker[i];
  size_t found = 0, at = 0;
  // The limit leaves room for the 4-byte size field behind the marker, so reading and writing it
  // at `at` stays inside the buffer. The search goes on after a hit, because a second one would
  // make it unclear which record the engine uses.
  for (size_t i = 0; i + kSizeRecordMarkerLength + 4 <= engine_bytes.size(); ++i) {
    if (engine_bytes[i] == uint8_t(marker[0]) && std::memcmp(&engine_bytes[i], marker, kSizeRecordMarkerLength) == 0) {
      ++found;
      at = i + kSizeRecordMarkerLength;
    }
  }
  if (found == 0) return fail("%s carries no size record: not a ZEPRA engine", engine_path);
  if (found > 1) return fail("%s carries more than one size record", engine_path);
  // The field is 0 in an engine without a game. A bundled game holds a size here, so it cannot be
  // used as the engine for another bundle.
  if (load_u32le(&engine_bytes[at]) != 0) return fail("%s already carries a game", engine_path);
  // Records the engine's length, which is also the offset where the appended block starts: an
  // engine of 2,000,000 bytes stores 2000000. Only the copy in memory is changed.
  store_u32le(&engine_bytes[at], uint32_t(engine_bytes.size()));

  uint8_t header[kAppendedHeaderSize] = {};
  std::memcpy(header, appended_magic, 4);
  // The distance from the start of the block to the pack. Without a preview it is just the header
  // size; a preview of 1000 bytes adds 1000.
  store_u32le(header + 4, uint32_t(kAppendedHeaderSize + preview.size()));
  store_u32le(header + 8, uint32_t(preview.size()));

  struct stat st{};
  mode_t mode = 0755;
  // Keeps the engine's permissions and adds execute for all, so 0644 becomes 0755. The default
  // above serves when stat fails.
  if (stat(engine_path.c_str(), &st) == 0) mode = (st.st_mode & 07777) | 0111;
  TemporaryOutput out;
  if (!out.open(out_path)) return fail("cannot write %s", out_path);
  uint64_t pos = 0;
  // Writes at the running position and moves it on. A nonzero result stops the chain of || below,
  // so later parts are not written after a failure.
  auto put = [&](const uint8_t* data, size_t size) {
    const int r = out.write_at(pos, data, size);
    pos += size;
    return r;
  };
  // The order is part of the format: the recorded engine size leads to the header, and the
  // header's first size leads past the preview to the pack.
  if (put(engine_bytes.data(), engine_bytes.size()) || put(header, sizeof header) ||
      put(preview.data(), preview.size()) || put(pack_bytes.data(), pack_bytes.size()) || !out.commit(mode))
    return fail("cannot write %s", out_path);
  std::printf("%s: engine %zu bytes, preview %zu bytes, pack %zu bytes\n", out_path.c_str(), engine_bytes.size(),
              preview.size(), pack_bytes.size());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  build_name_length_map();
  if (argc < 2) return usage(), kExitError;
  const std::string command = argv[1];
  // The commands receive only what follows their name, so their argv[0] is the first real argument
  // and argc may be 0.
  if (command == "create") return command_create(argc - 2, argv + 2);
  if (command == "list") return command_list(argc - 2, argv + 2);
  if (command == "verify") return command_verify(argc - 2, argv + 2);
  if (command == "extract") return command_extract(argc - 2, argv + 2);
  if (command == "bundle") return command_bundle(argc - 2, argv + 2);
  // Help that was asked for counts as success; an unknown command prints the same text but returns
  // the error status.
  if (command == "--help" || command == "-h" || command == "help") return usage(), kExitOk;
  usage();
  return kExitError;
}
