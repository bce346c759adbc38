// The values the engine and the tools share and nobody else fixes: the text behind the script key, the
// one-byte mask of pack member names and the twelve exchanged pairs of the name-length map. The script
// compiler and the pack tool include this header, so a writer and its reader cannot drift apart.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

// Six characters; the script key is their CRC-32.
inline constexpr char script_key_text[7] = "zQ7rpK";

// Every byte of a stored member name, and the stored length byte, are XORed with this.
inline constexpr uint8_t name_mask = 0xA7;

// The name-length map is the identity with these twelve pairs of entries exchanged.
inline constexpr std::array<std::pair<uint8_t, uint8_t>, 12> name_length_pairs{{
    {3, 201}, {7, 93}, {12, 46}, {15, 131}, {21, 78}, {26, 160},
    {33, 250}, {40, 112}, {52, 198}, {64, 9}, {88, 176}, {120, 18},
}};

// Stored length byte s decodes to name_length_map[s ^ name_mask]; a writer stores
// name_length_unmap[n] ^ name_mask. Both filled by build_name_length_map (idempotent, call once at start).
extern std::array<uint8_t, 256> name_length_map;
extern std::array<uint8_t, 256> name_length_unmap;
void build_name_length_map();

// The script key: the CRC-32 of script_key_text. derive_script_key returns it and also stores it in
// script_key as four bytes, most significant first (the form the compiled files use).
uint32_t derive_script_key();
extern std::array<uint8_t, 4> script_key;
