// The command list: the single source of truth for the 100 command indices.
//
// Each command has a name (the name scripts use and error messages quote), the handler kind the
// dispatcher binds for it, and its parameters: for every parameter index a command reads, a name, a value
// type (how decode_arguments evaluates it) and a range check (0..26, applied by decode_arguments). The
// compiler resolves command and parameter names through this table and writes it as zsbin\zsc.zbn, the
// engine's decoder reads value types and checks from it, and docs/commands.md is generated from it
// (`zsc --commands-md`). Parameters of a command are listed in ascending index order; indices that no
// command reads are absent.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Holds the command set as constant tables and answers questions about it, at compile time or at
// run time. The kParams_ arrays carry the parameter rows, kCommands points at them by command
// position, and kParameterTypes is computed from kCommands as a dense grid of 100 commands by 96
// indices. The lookups lead from a command name to its index and from there to a parameter row.
// The predicates tell which arguments are variable references, instruction targets or literals,
// and check_value applies a row's check code to a decoded number. Nothing is modified after
// compilation, so the parts share no mutable state.
inline constexpr int kCommandCount = 100;
// Width of a row in kParameterTypes. set_switches uses index 95, so the grid is filled to its last
// column; a row with index 96 would make the constant evaluation of that table fail to compile
// until this number is raised.
inline constexpr int kParameterIndexCount = 96;   // parameter indices 0..95 (slot_of has 96 entries)

// Value types: how decode_arguments evaluates an argument.
enum ValueType : uint8_t {
  // The value 0 is also what zeroed memory holds, so an entry that was merely zero-initialised
  // would read as an integer parameter. kParameterTypes therefore writes value_none into its
  // entries first.
  value_integer = 0,   // int_value = the integer evaluator for the argument's kind
  value_text = 1,      // text_value = the text evaluator for the argument's kind
  // Used where no single evaluator fits: real numbers, values whose type depends on another
  // argument, dimension lists, instruction targets and literal text. There is no value type for
  // reals, so real parameters such as real_1 of call are raw as well.
  value_raw = 2,       // raw_expr = the expression's address; the handler evaluates (or reads) it itself
  // Stands far from the real types so that it cannot be mistaken for one. No ParameterSpec row
  // carries it; it appears only as the filler of kParameterTypes.
  value_none = 255,    // (lookup result only) the command has no such parameter
};

// Range checks applied to int_value after decoding (see check_bounds below for 3..21).
enum CheckCode : uint8_t {
  // The numbers are stored in the parameter rows and, by the table's role, in the written command
  // file, so a code keeps its number once it is in use. Codes 3..21 have no enumerators here,
  // which is why ParameterSpec holds the check as a plain uint8_t.
  check_none = 0,
  check_non_negative = 1,    // v >= 0 (signed 64-bit)                 -> 101010
  // Compares all 64 bits, unlike the checks that look at the low 32 bits: 4294967296 passes here,
  // while a check that truncates would see it as 0.
  check_positive = 2,        // v >= 1 (signed 64-bit)                 -> 101010
  // 3..21: min <= low 32 bits <= max, compared unsigned after subtracting min -> 101000
  check_colour_or_minus_1 = 22,   // -1 <= low <= 0xFFFFFF          -> 101020
  // Differs from the code before it only in refusing -1, so it suits a colour that has no
  // fallback. For example, colour_top of set_text_style uses this one and colour_bottom uses 22.
  check_colour = 23,              // 0 <= low <= 0xFFFFFF           -> 101030
  // The limit is not in kCheckBounds because it depends on the game screen; check_value takes the
  // size as an argument and works out the last valid coordinate itself.
  check_screen_x = 24,            // 0 <= low <= screen width - 1   -> 101000
  check_screen_y = 25,            // 0 <= low <= screen height - 1  -> 101000
  check_zero_to_three = 26,       // 0 <= v <= 3                    -> 101220 / 101210
  // One past the last code, so valid codes are 0..26. It moves up when a code is added, and
  // check_value needs a case for the new code, since a code it does not know lets the value pass.
  check_count = 27,
};

// Bounds of checks 3..21, indexed by check code (entries 0..2 and 22.. unused).
struct CheckBounds { int32_t min, max; };
// The position is the check code, so entries can't be reordered without changing the meaning of
// the parameter rows. The three leading pairs are padding that puts {0, 1} at code 3; from there
// code 11 is {0, 256}, code 15 is {1, 1024} and code 21 is {1, 8192}. Both limits are inclusive.
inline constexpr std::array<CheckBounds, 22> kCheckBounds{{
    {0, 0}, {0, 0}, {0, 0},
    {0, 1}, {0, 2}, {0, 3}, {1, 3}, {0, 4}, {1, 8}, {0, 15}, {0, 18}, {0, 256}, {1, 256}, {0, 512},
    {0, 1024}, {1, 1024}, {128, 1024}, {0, 2048}, {1, 2048}, {16, 2048}, {128, 2048}, {1, 8192},
}};

// What bind_handlers puts into the dispatch table for a command.
enum HandlerKind : uint8_t {
  // The commands of this kind may still have no parameters, as if_end and loop_end show: a null
  // parameter list says nothing about the handler kind.
  handler_own = 0,           // the command's own handler (named like the command)
  // Evaluating an argument can fail or have effects even when the result is thrown away, which
  // sets this kind apart from handler_ignore. The rows of this kind list no parameters, so their
  // lines in kParameterTypes hold value_none throughout.
  handler_decode_only = 1,   // decodes the arguments and returns 0
  // Because nothing is decoded, the arguments of such a command are never evaluated and no range
  // check can fail on them.
  handler_ignore = 2,        // returns 0 without decoding
  // Given to the indices 24 to 27, 45, 67 and 94 to 99. They keep a row so that the table stays
  // dense and the number of a later command does not shift.
  handler_unknown = 3,       // reports error 900050 (fatal) and returns -1
};

// One parameter of one command. The position in its array is not the parameter index: the first
// row of message_get has index 1, and the fourth row of layer_process has index 4. Code that has
// an index must go through find_parameter or kParameterTypes instead of subscripting the array.
// Names have to be unique within a command, since the search by name returns the first match.
struct ParameterSpec {
  uint8_t index;        // parameter index carried by the instruction's argument
  const char* name;     // the name scripts use; ASCII
  ValueType value_type;
  uint8_t check;        // CheckCode or 3..21
  const char* doc;      // one line for docs/commands.md
};

// One command, found by its position in kCommands; the struct itself does not store its number.
// The parameters pointer refers to a constant array with static storage, so it stays valid for the
// whole run and nobody frees it. It is nullptr exactly when parameter_count is 0, and the loops
// here rely on the count and never test the pointer.
struct CommandSpec {
  const char* name;            // the name scripts use and messages quote
  const char* handler;         // handler name (the command's own name, or decode_only / ignore / unknown)
  // Must agree with the handler string next to it: a row whose handler reads "ignore" has
  // handler_ignore, and a row naming its own handler has handler_own.
  HandlerKind handler_kind;
  const ParameterSpec* parameters;   // ascending index order
  // Written by hand beside the array name in kCommands, so it changes whenever a row is added or
  // removed. Too small a count hides the last rows from the lookups and shortens
  // parameter_list_length; too large a count reads past the array while kParameterTypes is being
  // computed and stops the build.
  uint8_t parameter_count;
  const char* doc;
};

// Command indices, one per entry of kCommands.
enum CommandIndex : uint8_t {
  // The enumerators are used as positions in kCommands and kParameterTypes, so a value and its row
  // belong together. Placeholders such as this one hold their number: without the row at 0,
  // set_layer would land at position 0 while its enumerator still said 1.
  command_decode_only_0 = 0,
  command_set_layer = 1,
  command_layer_process = 2,
  command_delete_layer = 3,
  command_get_layer = 4,
  command_clipboard_set = 5,
  command_clipboard_get = 6,
  command_csv_read = 7,
  command_csv_count = 8,
  command_ignore_9 = 9,
  command_input_dialog = 10,
  // Like command_if and command_loop, this one has an argument that holds an instruction index;
  // is_target_parameter names these three commands, and another command with such an argument
  // would have to be added there.
  command_if_else = 11,
  command_quit = 12,
  command_set_switches = 13,
  command_decode_only_14 = 14,
  command_file_command = 15,
  command_file_info = 16,
  command_flash_play = 17,
  command_flash_close = 18,
  command_flash_get = 19,
  command_declare_real = 20,
  command_set_text_style = 21,
  command_get_text_style = 22,
  command_set_frame_rate = 23,
  // A reserved number, not a free one to delete: the commands from jump at 28 onwards depend on
  // the rows before them staying in place.
  command_unknown_24 = 24,
  command_unknown_25 = 25,
  command_unknown_26 = 26,
  command_unknown_27 = 27,
  command_jump = 28,
  command_call = 29,
  command_if = 30,
  command_if_skip = 31,
  command_if_leave = 32,
  command_if_again = 33,
  command_if_end = 34,
  command_set_input_switches = 35,
  command_declare_integer = 36,
  command_ignore_37 = 37,
  command_label_exists = 38,
  command_let = 39,
  command_load_data = 40,
  command_loop = 41,
  command_loop_break = 42,
  command_loop_continue = 43,
  command_loop_end = 44,
  command_unknown_45 = 45,
  command_math = 46,
  command_menu_item_set = 47,
  command_show_popup_menu = 48,
  command_delete_menu = 49,
  command_menu_item_get = 50,
  command_midi_play = 51,
  command_decode_only_52 = 52,
  command_decode_only_53 = 53,
  command_set_cursor = 54,
  command_movie_play = 55,
  command_movie_close = 56,
  command_movie_get = 57,
  command_decode_only_58 = 58,
  command_ignore_59 = 59,
  command_registry_read = 60,
  command_return = 61,
  command_ignore_62 = 62,
  // Singled out in is_literal_parameter together with command_message_append_text, because their
  // argument 0 must not be treated as byte code.
  command_message_end = 63,
  command_ignore_64 = 64,
  command_ignore_65 = 65,
  command_ignore_66 = 66,
  command_unknown_67 = 67,
  command_save_data = 68,
  command_discard_save_slots = 69,
  command_decode_only_70 = 70,
  command_sound_set = 71,
  command_sound_delete = 72,
  command_sound_get = 73,
  command_declare_text = 74,
  command_set_engine_switches = 75,
  command_script_start = 76,
  command_script_end = 77,
  command_script_get = 78,
  command_message_set = 79,
  command_message_get = 80,
  command_tray_icon = 81,
  command_decode_only_82 = 82,
  // names_variable treats this command and command_variable_info specially, since their variable
  // arguments are called source and destination rather than result or variable.
  command_variable_edit = 83,
  command_variable_info = 84,
  command_message_append_value = 85,
  command_wait = 86,
  command_set_window = 87,
  command_hide_window = 88,
  command_get_window = 89,
  command_message_append_text = 90,
  command_show_frame = 91,
  command_unload_frame_set = 92,
  command_get_frame_set = 93,
  command_unknown_94 = 94,
  command_unknown_95 = 95,
  command_unknown_96 = 96,
  command_unknown_97 = 97,
  command_unknown_98 = 98,
  command_unknown_99 = 99,
};

// The indices 8..28 and 32 are absent, so 15 rows span a parameter list of 37 positions. Check 3
// is 0..1, 11 is 0..256, 21 is 1..8192 and 10 is 0..18; a width or height of 0 is therefore
// refused with error 101000. The position and the order have no check, which leaves negative
// numbers possible.
inline constexpr ParameterSpec kParams_set_layer[] = {
    {0, "path", value_text, 0, "layer path relative to the layer base path; a trailing / names a canvas"},
    {1, "visible", value_integer, 3, "0 hides the layer"},
    {2, "opacity", value_integer, 11, "0..256, with its operator"},
    {3, "x", value_integer, 0, "position, with its operator"},
    {4, "y", value_integer, 0, "position, with its operator"},
    {5, "width", value_integer, 21, "canvas width, or crop/pad width of a content layer"},
    {6, "height", value_integer, 21, "canvas height, or crop/pad height"},
    {7, "order", value_integer, 0, "drawing order among the siblings; a new layer needs it"},
    {29, "picture", value_text, 0, "picture file name"},
    {30, "share", value_text, 0, "path of a content layer whose pixels this new layer shares"},
    {31, "alpha_from", value_text, 0, "path of a content layer whose blue channel becomes this layer's alpha"},
    {33, "mask_level", value_integer, 11, "0..256, with its operator"},
    {34, "mask", value_text, 0, "mask layer path (empty: no mask)"},
    {35, "mask_softness", value_integer, 0, "mask softness"},
    {36, "blend", value_integer, 10, "blend mode 0..18"},
};
// The rows up to 15 are operands and the rows from 16 on select or configure the operation. The
// shared operand value has no range check because its range depends on the operation: 0..256 for
// saturation, but 0xRRGGBB for colour_balance. Right and bottom edges are inclusive, so x1 = 10
// and x2 = 19 cover ten columns. The scaling rows add their base to the argument: scale_20 given
// as 3 means resampler 23.
inline constexpr ParameterSpec kParams_layer_process[] = {
    {0, "source", value_text, 0, "source layer path"},
    {1, "destination", value_text, 0, "destination layer path"},
    {2, "third", value_text, 0, "third layer path (cross_fade)"},
    {4, "value", value_integer, 0, "the operation's value"},
    {5, "text", value_text, 0, "text of draw_text"},
    {6, "x1", value_integer, 0, "rectangle left / drawing x"},
    {7, "y1", value_integer, 0, "rectangle top / drawing y"},
    {8, "x2", value_integer, 0, "rectangle right (inclusive)"},
    {9, "y2", value_integer, 0, "rectangle bottom (inclusive)"},
    {10, "scale_width", value_integer, 21, "target width of scaling"},
    {11, "scale_height", value_integer, 21, "target height of scaling"},
    {12, "extend_left", value_integer, 0, "canvas extension margin"},
    {13, "extend_right", value_integer, 0, "canvas extension margin"},
    {14, "extend_top", value_integer, 0, "canvas extension margin"},
    {15, "extend_bottom", value_integer, 0, "canvas extension margin"},
    {16, "scale", value_integer, 0, "scale, nearest neighbour"},
    {17, "scale_20", value_integer, 0, "scale with resampler 20 + this value"},
    {18, "scale_30", value_integer, 0, "scale with resampler 30 + this value"},
    {19, "scale_40", value_integer, 0, "scale with resampler 40 + this value"},
    {20, "scale_50", value_integer, 0, "scale with resampler 50 + this value"},
    {21, "rotate", value_integer, 0, "rotate (kind 10 + this value) by value degrees"},
    {22, "saturation", value_integer, 0, "saturation, value 0..256"},
    {23, "colour_balance", value_integer, 0, "colour balance, value 0xRRGGBB"},
    {24, "sepia", value_integer, 0, "sepia"},
    {25, "draw", value_integer, 0, "draw source onto destination"},
    {26, "draw_with_opacity", value_integer, 0, "draw with the destination's opacity"},
    {27, "cross_fade", value_integer, 0, "cross-fade into the third layer"},
    {28, "keep_different", value_integer, 0, "keep where different"},
    {29, "keep_equal", value_integer, 0, "keep where equal"},
    {30, "trim", value_integer, 0, "trim transparent borders (value: edge bits)"},
    {31, "extend", value_integer, 0, "extend the canvas by the margins"},
    {32, "brightness", value_integer, 0, "brightness, value 0..256"},
    {33, "threshold", value_integer, 0, "threshold, value 0..256"},
    {34, "mirror_vertical", value_integer, 0, "vertical mirror"},
    {35, "mirror_horizontal", value_integer, 0, "horizontal mirror"},
    {36, "mosaic", value_integer, 0, "mosaic, value 0..256"},
    {37, "blur", value_integer, 0, "blur, value 0..256"},
    {38, "scatter", value_integer, 0, "scatter, value 0..256"},
    {39, "negative", value_integer, 0, "negative"},
    {40, "fill_colour", value_integer, 0, "fill with the colour value"},
    {41, "set_alpha", value_integer, 0, "set alpha to the value"},
    {42, "fill_pixel", value_integer, 0, "fill with the 32-bit value"},
    {43, "text_style", value_integer, 0, "select this text style slot"},
    {44, "draw_text", value_integer, 0, "draw the text"},
    {45, "copy_with_properties", value_integer, 0, "copy the rectangle with the layer's properties"},
    {46, "copy", value_integer, 0, "copy the rectangle"},
    {47, "swap", value_integer, 0, "swap the two layers"},
    {48, "swap_all", value_integer, 0, "swap the two layers with their properties"},
};
inline constexpr ParameterSpec kParams_delete_layer[] = {
    {0, "path", value_text, 0, "layer path; a trailing / deletes a canvas with everything below it"},
};
// The rows 1..19 are questions, and the answer goes to the variable in row 20. That is why mask is
// an integer row although the answer is a text: the argument only makes the request. The numbering
// is separate from set_layer, where width is 5 and not 12. The meaning of point_x depends on the
// question: a coordinate for colour_at, a colour for count_colour, a side for edge.
inline constexpr ParameterSpec kParams_get_layer[] = {
    {0, "path", value_text, 0, "layer path"},
    {1, "exists", value_integer, 0, "1 when the layer exists"},
    {2, "visible", value_integer, 0, ""},
    {3, "opacity", value_integer, 0, ""},
    {4, "x", value_integer, 0, ""},
    {5, "y", value_integer, 0, ""},
    {6, "order", value_integer, 0, ""},
    {8, "mask_level", value_integer, 0, ""},
    {9, "mask", value_integer, 0, "mask path (text)"},
    {10, "mask_softness", value_integer, 0, ""},
    {11, "blend", value_integer, 0, ""},
    {12, "width", value_integer, 0, ""},
    {13, "height", value_integer, 0, ""},
    {14, "window_colour", value_integer, 0, "colour under a window point (value: window)"},
    {15, "window_alpha", value_integer, 0, "alpha under a window point (value: window)"},
    {16, "window_pixel", value_integer, 0, "0xAARRGGBB under a window point (value: window)"},
    {17, "colour_at", value_integer, 0, "colour at (point_x, point_y) of the layer"},
    {18, "count_colour", value_integer, 0, "number of pixels of colour point_x"},
    {19, "edge", value_integer, 0, "edge of the opaque bounding box (point_x: 1 top 2 bottom 3 left 4 right)"},
    {20, "result", value_integer, 0, "variable that receives the result"},
    {21, "point_x", value_integer, 0, "x / colour / edge selector"},
    {22, "point_y", value_integer, 0, "y"},
};
// The set row carries no information of its own beyond being present; the text travels in row 1.
inline constexpr ParameterSpec kParams_clipboard_set[] = {
    {0, "set", value_integer, 0, "must be given"},
    {1, "text", value_text, 0, "the text"},
};
// The result row is value_integer although the variable it names is a text. The type tells how the
// argument is decoded, not what is stored, and names_variable accepts only value_integer rows, so
// marking it value_text would stop the compiler from demanding a variable here.
inline constexpr ParameterSpec kParams_clipboard_get[] = {
    {0, "get", value_integer, 0, "must be given"},
    {1, "result", value_integer, 0, "text variable"},
};
inline constexpr ParameterSpec kParams_csv_read[] = {
    {0, "file", value_text, 0, "CSV file"},
    {1, "result", value_integer, 0, "one-dimensional text array"},
};
// The result sits at index 2 here and at index 1 in csv_read, so a handler can't share the
// position between the two commands.
inline constexpr ParameterSpec kParams_csv_count[] = {
    {0, "file", value_text, 0, "CSV file"},
    {1, "count", value_integer, 0, "must be given"},
    {2, "result", value_integer, 0, "variable"},
};
// Two rows name variables: input_result for the typed text and result for the button, and
// names_variable knows both names. Check 7 is 0..4, so an icon of 0 passes and 5 fails with
// 101000. The indices 2..8 and 12 are not read.
inline constexpr ParameterSpec kParams_input_dialog[] = {
    {0, "caption", value_text, 0, ""},
    {1, "text", value_text, 0, ""},
    {9, "initial_text", value_text, 0, "text the input box starts with"},
    {10, "input_result", value_integer, 0, "text variable for the entered text"},
    {11, "result", value_integer, 0, "variable for the button"},
    {13, "ok_cancel", value_integer, 0, "OK/Cancel buttons"},
    {14, "yes_no", value_integer, 0, "Yes/No buttons"},
    {15, "yes_no_cancel", value_integer, 0, "Yes/No/Cancel buttons"},
    {16, "input", value_integer, 0, "one-line input box"},
    {17, "max_length", value_integer, 0, "most characters of the input"},
    {18, "default_button", value_integer, 0, "2 or 3: that button is the default"},
    {19, "icon", value_integer, 7, "1 information 2 question 3 warning 4 error"},
};
// The target is raw because its argument holds an instruction index and not an expression; handing
// it to the integer evaluator would evaluate something that is not there. See is_target_parameter.
inline constexpr ParameterSpec kParams_if_else[] = {
    {0, "condition", value_integer, 0, ""},
    {1, "target", value_raw, 0, "(compiler) next branch"},
};
// Check 3 allows just 0 and 1, so a restart value of 2 stops at decoding with error 101000.
inline constexpr ParameterSpec kParams_quit[] = {
    {0, "restart", value_integer, 3, "1 starts the game again"},
};
// Switch N sits at index N + 1: switch_1 at 2, switch_50 at 51, switch_94 at 95. The last one
// takes the highest index the grid has room for, so a further switch needs a larger
// kParameterIndexCount as well as a new row and a higher count in kCommands.
inline constexpr ParameterSpec kParams_set_switches[] = {
    {2, "switch_1", value_integer, 0, "warning switch 1"},
    {3, "switch_2", value_integer, 0, "warning switch 2"},
    {4, "switch_3", value_integer, 0, "warning switch 3"},
    {5, "switch_4", value_integer, 0, "warning switch 4"},
    {6, "switch_5", value_integer, 0, "warning switch 5"},
    {7, "switch_6", value_integer, 0, "warning switch 6"},
    {8, "switch_7", value_integer, 0, "warning switch 7"},
    {9, "switch_8", value_integer, 0, "warning switch 8"},
    {10, "switch_9", value_integer, 0, "warning switch 9"},
    {11, "switch_10", value_integer, 0, "warning switch 10"},
    {12, "switch_11", value_integer, 0, "warning switch 11"},
    {13, "switch_12", value_integer, 0, "warning switch 12"},
    {14, "switch_13", value_integer, 0, "warning switch 13"},
    {15, "switch_14", value_integer, 0, "warning switch 14"},
    {16, "switch_15", value_integer, 0, "warning switch 15"},
    {17, "switch_16", value_integer, 0, "warning switch 16"},
    {18, "switch_17", value_integer, 0, "warning switch 17"},
    {19, "switch_18", value_integer, 0, "warning switch 18"},
    {20, "switch_19", value_integer, 0, "warning switch 19"},
    {21, "switch_20", value_integer, 0, "warning switch 20"},
    {22, "switch_21", value_integer, 0, "warning switch 21"},
    {23, "switch_22", value_integer, 0, "warning switch 22"},
    {24, "switch_23", value_integer, 0, "warning switch 23"},
    {25, "switch_24", value_integer, 0, "warning switch 24"},
    {26, "switch_25", value_integer, 0, "warning switch 25"},
    {27, "switch_26", value_integer, 0, "warning switch 26"},
    {28, "switch_27", value_integer, 0, "warning switch 27"},
    {29, "switch_28", value_integer, 0, "warning switch 28"},
    {30, "switch_29", value_integer, 0, "warning switch 29"},
    {31, "switch_30", value_integer, 0, "warning switch 30"},
    {32, "switch_31", value_integer, 0, "warning switch 31"},
    {33, "switch_32", value_integer, 0, "warning switch 32"},
    {34, "switch_33", value_integer, 0, "warning switch 33"},
    {35, "switch_34", value_integer, 0, "warning switch 34"},
    {36, "switch_35", value_integer, 0, "warning switch 35"},
    {37, "switch_36", value_integer, 0, "warning switch 36"},
    {38, "switch_37", value_integer, 0, "warning switch 37"},
    {39, "switch_38", value_integer, 0, "warning switch 38"},
    {40, "switch_39", value_integer, 0, "warning switch 39"},
    {41, "switch_40", value_integer, 0, "warning switch 40"},
    {42, "switch_41", value_integer, 0, "warning switch 41"},
    {43, "switch_42", value_integer, 0, "warning switch 42"},
    {44, "switch_43", value_integer, 0, "warning switch 43"},
    {45, "switch_44", value_integer, 0, "warning switch 44"},
    {46, "switch_45", value_integer, 0, "warning switch 45"},
    {47, "switch_46", value_integer, 0, "warning switch 46"},
    {48, "switch_47", value_integer, 0, "warning switch 47"},
    {49, "switch_48", value_integer, 0, "warning switch 48"},
    {50, "switch_49", value_integer, 0, "warning switch 49"},
    {51, "switch_50", value_integer, 0, "warning switch 50"},
    {52, "switch_51", value_integer, 0, "warning switch 51"},
    {53, "switch_52", value_integer, 0, "warning switch 52"},
    {54, "switch_53", value_integer, 0, "warning switch 53"},
    {55, "switch_54", value_integer, 0, "warning switch 54"},
    {56, "switch_55", value_integer, 0, "warning switch 55"},
    {57, "switch_56", value_integer, 0, "warning switch 56"},
    {58, "switch_57", value_integer, 0, "warning switch 57"},
    {59, "switch_58", value_integer, 0, "warning switch 58"},
    {60, "switch_59", value_integer, 0, "warning switch 59"},
    {61, "switch_60", value_integer, 0, "warning switch 60"},
    {62, "switch_61", value_integer, 0, "warning switch 61"},
    {63, "switch_62", value_integer, 0, "warning switch 62"},
    {64, "switch_63", value_integer, 0, "warning switch 63"},
    {65, "switch_64", value_integer, 0, "warning switch 64"},
    {66, "switch_65", value_integer, 0, "warning switch 65"},
    {67, "switch_66", value_integer, 0, "warning switch 66"},
    {68, "switch_67", value_integer, 0, "warning switch 67"},
    {69, "switch_68", value_integer, 0, "warning switch 68"},
    {70, "switch_69", value_integer, 0, "warning switch 69"},
    {71, "switch_70", value_integer, 0, "warning switch 70"},
    {72, "switch_71", value_integer, 0, "warning switch 71"},
    {73, "switch_72", value_integer, 0, "warning switch 72"},
    {74, "switch_73", value_integer, 0, "warning switch 73"},
    {75, "switch_74", value_integer, 0, "warning switch 74"},
    {76, "switch_75", value_integer, 0, "warning switch 75"},
    {77, "switch_76", value_integer, 0, "warning switch 76"},
    {78, "switch_77", value_integer, 0, "warning switch 77"},
    {79, "switch_78", value_integer, 0, "warning switch 78"},
    {80, "switch_79", value_integer, 0, "warning switch 79"},
    {81, "switch_80", value_integer, 0, "warning switch 80"},
    {82, "switch_81", value_integer, 0, "warning switch 81"},
    {83, "switch_82", value_integer, 0, "warning switch 82"},
    {84, "switch_83", value_integer, 0, "warning switch 83"},
    {85, "switch_84", value_integer, 0, "warning switch 84"},
    {86, "switch_85", value_integer, 0, "warning switch 85"},
    {87, "switch_86", value_integer, 0, "warning switch 86"},
    {88, "switch_87", value_integer, 0, "warning switch 87"},
    {89, "switch_88", value_integer, 0, "warning switch 88"},
    {90, "switch_89", value_integer, 0, "warning switch 89"},
    {91, "switch_90", value_integer, 0, "warning switch 90"},
    {92, "switch_91", value_integer, 0, "warning switch 91"},
    {93, "switch_92", value_integer, 0, "warning switch 92"},
    {94, "switch_93", value_integer, 0, "warning switch 93"},
    {95, "switch_94", value_integer, 0, "warning switch 94"},
};
// The quality row has no range check because the valid range depends on the picture format chosen
// by another argument: 0..9 for PNG and 1..100 for JPEG. The preload rows use check 7, which
// accepts 0..4.
inline constexpr ParameterSpec kParams_file_command[] = {
    {0, "file", value_text, 0, "file path"},
    {1, "file2", value_text, 0, "destination of copy"},
    {2, "folder", value_text, 0, "folder path"},
    {3, "make_folder", value_integer, 0, ""},
    {4, "copy", value_integer, 0, "copy file to file2"},
    {5, "delete", value_integer, 0, "delete the save file and/or the empty folder"},
    {6, "start", value_integer, 0, "start file, do not wait"},
    {7, "start_wait", value_integer, 0, "start file and wait"},
    {8, "parameters", value_text, 0, "parameters of the started program"},
    {9, "quality", value_integer, 0, "PNG level 0..9 / JPEG quality 1..100"},
    {10, "save_layer", value_text, 0, "layer to save into file"},
    {11, "bmp", value_integer, 0, "1: BMP"},
    {12, "png", value_integer, 0, "1: PNG"},
    {13, "jpeg", value_integer, 0, "1: JPEG"},
    {14, "preload_picture", value_integer, 7, "memory bank 1..4"},
    {15, "preload_sound", value_integer, 7, "memory bank 1..4"},
};
// The rows 0..3 say what to look at, 4..6 ask the question and 7 receives the answer. The program
// row is an integer although its answer is a text, since it is only the request.
inline constexpr ParameterSpec kParams_file_info[] = {
    {0, "folder", value_text, 0, ""},
    {1, "file", value_text, 0, ""},
    {2, "picture", value_text, 0, "picture name (extensions probed)"},
    {3, "sound", value_text, 0, "sound name"},
    {4, "exists", value_integer, 0, ""},
    {5, "size", value_integer, 0, ""},
    {6, "program", value_integer, 0, "associated program (text)"},
    {7, "result", value_integer, 0, "variable"},
};
// x, y, width and height are at 2..5 here but at 1..4 in flash_get, because flash_get has no file
// row; user_value, however, is at 6 in both.
inline constexpr ParameterSpec kParams_flash_play[] = {
    {0, "file", value_text, 0, ""},
    {1, "play", value_integer, 0, "1: create and play"},
    {2, "x", value_integer, 0, ""},
    {3, "y", value_integer, 0, ""},
    {4, "width", value_integer, 0, ""},
    {5, "height", value_integer, 0, ""},
    {6, "user_value", value_integer, 0, ""},
};
inline constexpr ParameterSpec kParams_flash_get[] = {
    {0, "playing", value_integer, 0, ""},
    {1, "x", value_integer, 0, ""},
    {2, "y", value_integer, 0, ""},
    {3, "width", value_integer, 0, ""},
    {4, "height", value_integer, 0, ""},
    {5, "frame", value_integer, 0, ""},
    {6, "user_value", value_integer, 0, ""},
    {7, "total_frames", value_integer, 0, ""},
    {8, "result", value_integer, 0, "variable"},
};
// The initial value is raw because no value type decodes reals; value_integer would go through the
// integer evaluator. The variable is raw since it comes with a dimension list that creates the
// variable instead of reading it, and for that reason names_variable returns false for it in spite
// of its name.
inline constexpr ParameterSpec kParams_declare_real[] = {
    {0, "variable", value_raw, 0, "the variable with its dimension list"},
    {1, "value", value_raw, 0, "initial value of every element"},
};
// The two colours use different checks so that -1 is accepted for colour_bottom and refused for
// colour_top with error 101030. The value -1 asks for a flat colour, so it has to get through
// decoding unchanged. Check 11 limits size and height to 0..256.
inline constexpr ParameterSpec kParams_set_text_style[] = {
    {0, "slot", value_integer, 0, "style slot 0..7 (default 0)"},
    {1, "font", value_integer, 0, "font number from 1"},
    {2, "face", value_text, 0, "font face name"},
    {3, "smooth", value_integer, 0, ""},
    {4, "colour_top", value_integer, 23, "0xRRGGBB"},
    {5, "colour_bottom", value_integer, 22, "0xRRGGBB, or -1 for the top colour (a flat colour)"},
    {6, "blend", value_integer, 0, "0 or 1"},
    {7, "size", value_integer, 11, "0..256"},
    {8, "height", value_integer, 11, "0..256"},
    {9, "bold", value_integer, 0, "0 or 1"},
};
// The properties are numbered one lower than in set_text_style, for example colour_top 3 instead
// of 4, because there is no slot row in front. The rows font and text supply input, unlike the
// questions around them, and index 14 is absent.
inline constexpr ParameterSpec kParams_get_text_style[] = {
    {0, "font", value_integer, 0, "font number (default: the live font)"},
    {1, "face", value_integer, 0, "face name of the font (text)"},
    {2, "smooth", value_integer, 0, ""},
    {3, "colour_top", value_integer, 0, ""},
    {4, "colour_bottom", value_integer, 0, ""},
    {5, "blend", value_integer, 0, ""},
    {6, "size", value_integer, 0, ""},
    {7, "height", value_integer, 0, ""},
    {8, "bold", value_integer, 0, ""},
    {9, "font_count", value_integer, 0, "1: number of fonts"},
    {10, "zero", value_integer, 0, "reads 0"},
    {11, "non_japanese", value_integer, 0, "1: the font's non-Japanese flag"},
    {12, "advance", value_integer, 0, "advance of the first character of text"},
    {13, "measured_height", value_integer, 0, "measured height of it"},
    {15, "text", value_text, 0, ""},
    {16, "result", value_integer, 0, "variable"},
};
// Check 2 refuses 0 and negative rates with error 101010, so a rate that has passed decoding is at
// least 1 and can serve as a divisor.
inline constexpr ParameterSpec kParams_set_frame_rate[] = {
    {0, "fps", value_integer, 2, "frames per second"},
    {1, "frame_skip", value_integer, 0, "late frames may skip drawing"},
};
inline constexpr ParameterSpec kParams_jump[] = {
    {0, "label", value_text, 0, ""},
};
// Three groups of ten follow the label: int_K at index K, real_K at 10 + K and text_K at 20 + K,
// so real_3 is 13 and text_3 is 23. The reals are raw because the decoder has no real type. The
// static_assert on index 11 below pins the start of the real group.
inline constexpr ParameterSpec kParams_call[] = {
    {0, "label", value_text, 0, ""},
    {1, "int_1", value_integer, 0, ""},
    {2, "int_2", value_integer, 0, ""},
    {3, "int_3", value_integer, 0, ""},
    {4, "int_4", value_integer, 0, ""},
    {5, "int_5", value_integer, 0, ""},
    {6, "int_6", value_integer, 0, ""},
    {7, "int_7", value_integer, 0, ""},
    {8, "int_8", value_integer, 0, ""},
    {9, "int_9", value_integer, 0, ""},
    {10, "int_10", value_integer, 0, ""},
    {11, "real_1", value_raw, 0, ""},
    {12, "real_2", value_raw, 0, ""},
    {13, "real_3", value_raw, 0, ""},
    {14, "real_4", value_raw, 0, ""},
    {15, "real_5", value_raw, 0, ""},
    {16, "real_6", value_raw, 0, ""},
    {17, "real_7", value_raw, 0, ""},
    {18, "real_8", value_raw, 0, ""},
    {19, "real_9", value_raw, 0, ""},
    {20, "real_10", value_raw, 0, ""},
    {21, "text_1", value_text, 0, ""},
    {22, "text_2", value_text, 0, ""},
    {23, "text_3", value_text, 0, ""},
    {24, "text_4", value_text, 0, ""},
    {25, "text_5", value_text, 0, ""},
    {26, "text_6", value_text, 0, ""},
    {27, "text_7", value_text, 0, ""},
    {28, "text_8", value_text, 0, ""},
    {29, "text_9", value_text, 0, ""},
    {30, "text_10", value_text, 0, ""},
};
// Only the condition is evaluated. Both targets hold instruction indices, and is_target_parameter
// lists them by the numbers 1 and 2, so renumbering these rows requires a change there too.
inline constexpr ParameterSpec kParams_if[] = {
    {0, "condition", value_integer, 0, ""},
    {1, "else_target", value_raw, 0, "(compiler) first else branch"},
    {2, "end_target", value_raw, 0, "(compiler) the block's end"},
};
// The level count lets one command leave several nested blocks: with 2 it leaves the innermost
// block and the one around it.
inline constexpr ParameterSpec kParams_if_leave[] = {
    {0, "levels", value_integer, 0, "blocks to leave (default 1)"},
};
inline constexpr ParameterSpec kParams_if_again[] = {
    {0, "levels", value_integer, 0, "blocks (default 1)"},
};
// Index 1 is absent, so the two rows give a parameter list of three positions. This is a small
// example of why parameter_list_length can't simply return the row count.
inline constexpr ParameterSpec kParams_set_input_switches[] = {
    {0, "keyboard", value_integer, 3, ""},
    {2, "mouse", value_integer, 3, ""},
};
// Unlike declare_real, the initial value can use the decoder's integer evaluator, so only the
// variable with its dimension list stays raw.
inline constexpr ParameterSpec kParams_declare_integer[] = {
    {0, "variable", value_raw, 0, "the variable with its dimension list"},
    {1, "value", value_integer, 0, "initial value of every element"},
};
inline constexpr ParameterSpec kParams_label_exists[] = {
    {0, "label", value_text, 0, ""},
    {1, "result", value_integer, 0, "variable"},
    {2, "check", value_integer, 0, "must be given"},
};
// The value is raw because its type follows the target, which can be an integer, a real or a text
// variable; decoding it as an integer beforehand would lose the other two. The target is an
// integer row, and its name makes names_variable demand a variable reference.
inline constexpr ParameterSpec kParams_let[] = {
    {0, "target", value_integer, 0, "the variable (and element); its operator chooses the operation"},
    {1, "value", value_raw, 0, ""},
};
// Has the same rows as save_data, with the same indices and checks, so a change to one normally
// belongs in both. Check 15 is 1..1024: slots count from 1 and slot 0 is refused. The variable row
// may name a whole array, which names_variable allows for.
inline constexpr ParameterSpec kParams_load_data[] = {
    {0, "file", value_text, 0, "save file name (no folders, at most 32 bytes)"},
    {1, "slot", value_integer, 15, "1..1024"},
    {2, "variable", value_integer, 0, "element or whole variable"},
    {3, "layer", value_text, 0, "layer path"},
};
// The count has no range check because -1 is a meaningful value, an endless loop. The end target
// holds an instruction index and is listed in is_target_parameter.
inline constexpr ParameterSpec kParams_loop[] = {
    {0, "count", value_integer, 0, "passes; -1 endless"},
    {1, "end_target", value_raw, 0, "(compiler) the loop's end"},
};
inline constexpr ParameterSpec kParams_loop_break[] = {
    {0, "levels", value_integer, 0, "loops to leave (default 1)"},
};
inline constexpr ParameterSpec kParams_loop_continue[] = {
    {0, "levels", value_integer, 0, "loops (default 1)"},
};
// The result comes first here, unlike in the other reading commands with several questions, where
// it tends to come later. The operands x and y are raw so that reals reach the handler without
// passing the integer evaluator; the text row serves crc32 alone. The rows from 4 on choose the
// function.
inline constexpr ParameterSpec kParams_math[] = {
    {0, "result", value_integer, 0, "variable"},
    {1, "x", value_raw, 0, ""},
    {2, "y", value_raw, 0, ""},
    {3, "text", value_text, 0, "text of crc32"},
    {4, "sin", value_integer, 0, ""},
    {5, "asin", value_integer, 0, ""},
    {6, "sinh", value_integer, 0, ""},
    {7, "cos", value_integer, 0, ""},
    {8, "acos", value_integer, 0, ""},
    {9, "cosh", value_integer, 0, ""},
    {10, "tan", value_integer, 0, ""},
    {11, "atan", value_integer, 0, ""},
    {12, "atan2", value_integer, 0, ""},
    {13, "tanh", value_integer, 0, ""},
    {14, "sqrt", value_integer, 0, ""},
    {15, "abs", value_integer, 0, ""},
    {16, "exp", value_integer, 0, ""},
    {17, "log", value_integer, 0, ""},
    {18, "log10", value_integer, 0, ""},
    {19, "pow", value_integer, 0, ""},
    {20, "random", value_integer, 0, ""},
    {21, "crc32", value_integer, 0, ""},
};
// Here text is a real text argument, whereas in menu_item_get the row of that name is an integer
// question. An empty text is meaningful, a separator, and so differs from leaving the argument
// out.
inline constexpr ParameterSpec kParams_menu_item_set[] = {
    {0, "path", value_text, 0, "menu path; a trailing / names a menu"},
    {1, "text", value_text, 0, "empty: a separator"},
    {2, "order", value_integer, 0, "with its operator"},
    {3, "shown", value_integer, 0, ""},
    {4, "enabled", value_integer, 0, ""},
    {5, "checked", value_integer, 0, ""},
    {6, "command_id", value_integer, 0, ""},
};
inline constexpr ParameterSpec kParams_show_popup_menu[] = {
    {0, "path", value_text, 0, "menu"},
    {1, "show", value_integer, 0, "must be 1"},
};
inline constexpr ParameterSpec kParams_delete_menu[] = {
    {0, "path", value_text, 0, ""},
};
// Starts with the result, which moves the path to index 1; order is 4 here and 2 in menu_item_set.
// The path is the one input, and the rows from 2 on ask what to read.
inline constexpr ParameterSpec kParams_menu_item_get[] = {
    {0, "result", value_integer, 0, "variable"},
    {1, "path", value_text, 0, ""},
    {2, "text", value_integer, 0, ""},
    {3, "exists", value_integer, 0, ""},
    {4, "order", value_integer, 0, ""},
    {5, "shown", value_integer, 0, ""},
    {6, "enabled", value_integer, 0, ""},
    {7, "checked", value_integer, 0, ""},
    {8, "command_id", value_integer, 0, ""},
};
inline constexpr ParameterSpec kParams_midi_play[] = {
    {0, "file", value_text, 0, ""},
    {1, "play", value_integer, 0, "1 play, 0 stop"},
};
// Check 4 limits the mode to 0..2. The rows x and y use checks 24 and 25, which depend on the
// screen: on a screen 800 wide, x = 799 passes and x = 800 fails with 101000. The delay uses check
// 1, so a negative time is refused with 101010.
inline constexpr ParameterSpec kParams_set_cursor[] = {
    {0, "mode", value_integer, 4, "0 hidden, 1 hidden when idle, 2 shown"},
    {1, "hide_delay", value_integer, 1, "ms"},
    {2, "reveal_on_move", value_integer, 3, ""},
    {3, "reveal_on_button", value_integer, 3, ""},
    {4, "reveal_on_wheel", value_integer, 3, ""},
    {5, "x", value_integer, 24, "move the cursor"},
    {6, "y", value_integer, 25, "move the cursor"},
    {7, "shape", value_integer, 0, "cursor shape 0..13"},
};
// Shares its first six indices with flash_play, but index 6 is the volume here, limited to 0..256,
// and a user value there.
inline constexpr ParameterSpec kParams_movie_play[] = {
    {0, "file", value_text, 0, ""},
    {1, "play", value_integer, 0, "1 play, 0 stop"},
    {2, "x", value_integer, 0, ""},
    {3, "y", value_integer, 0, ""},
    {4, "width", value_integer, 0, ""},
    {5, "height", value_integer, 0, ""},
    {6, "volume", value_integer, 11, "0..256"},
};
inline constexpr ParameterSpec kParams_movie_get[] = {
    {0, "playing", value_integer, 0, ""},
    {1, "x", value_integer, 0, ""},
    {2, "y", value_integer, 0, ""},
    {3, "width", value_integer, 0, ""},
    {4, "height", value_integer, 0, ""},
    {5, "volume", value_integer, 0, ""},
    {6, "result", value_integer, 0, "variable"},
};
// The key and the value name are texts to evaluate, while the result names the variable to fill,
// which is why it is an integer row even though a text is stored.
inline constexpr ParameterSpec kParams_registry_read[] = {
    {0, "key", value_text, 0, "root key name, backslash, subkey"},
    {1, "value_name", value_text, 0, ""},
    {2, "result", value_integer, 0, "text variable"},
};
// The same three groups as in call, shifted down by one because there is no label: int_K at K - 1,
// real_K at 9 + K and text_K at 19 + K. So real_3 is 12 here and 13 in call, and code that handles
// both must not share the offsets.
inline constexpr ParameterSpec kParams_return[] = {
    {0, "int_1", value_integer, 0, ""},
    {1, "int_2", value_integer, 0, ""},
    {2, "int_3", value_integer, 0, ""},
    {3, "int_4", value_integer, 0, ""},
    {4, "int_5", value_integer, 0, ""},
    {5, "int_6", value_integer, 0, ""},
    {6, "int_7", value_integer, 0, ""},
    {7, "int_8", value_integer, 0, ""},
    {8, "int_9", value_integer, 0, ""},
    {9, "int_10", value_integer, 0, ""},
    {10, "real_1", value_raw, 0, ""},
    {11, "real_2", value_raw, 0, ""},
    {12, "real_3", value_raw, 0, ""},
    {13, "real_4", value_raw, 0, ""},
    {14, "real_5", value_raw, 0, ""},
    {15, "real_6", value_raw, 0, ""},
    {16, "real_7", value_raw, 0, ""},
    {17, "real_8", value_raw, 0, ""},
    {18, "real_9", value_raw, 0, ""},
    {19, "real_10", value_raw, 0, ""},
    {20, "text_1", value_text, 0, ""},
    {21, "text_2", value_text, 0, ""},
    {22, "text_3", value_text, 0, ""},
    {23, "text_4", value_text, 0, ""},
    {24, "text_5", value_text, 0, ""},
    {25, "text_6", value_text, 0, ""},
    {26, "text_7", value_text, 0, ""},
    {27, "text_8", value_text, 0, ""},
    {28, "text_9", value_text, 0, ""},
    {29, "text_10", value_text, 0, ""},
};
// The number is stored in the argument's length word, so there is no expression to evaluate. Raw
// keeps the decoder's evaluators away from it, and is_literal_parameter tells tools the same.
inline constexpr ParameterSpec kParams_message_end[] = {
    {0, "mark", value_raw, 0, "(compiler) the message's number"},
};
inline constexpr ParameterSpec kParams_save_data[] = {
    {0, "file", value_text, 0, "save file name (no folders, at most 32 bytes)"},
    {1, "slot", value_integer, 15, "1..1024"},
    {2, "variable", value_integer, 0, "element or whole variable"},
    {3, "layer", value_text, 0, "layer path"},
};
// The times and the pass count use check 1, which refuses negative numbers but sets no upper
// limit. Pan and frequency use check 13, 0..512, with the neutral setting 256 in the middle. The
// rows play and pause have no check because values other than 1 have a meaning too: stop and
// resume.
inline constexpr ParameterSpec kParams_sound_set[] = {
    {0, "path", value_text, 0, "sound path relative to the sound base path"},
    {1, "enabled", value_integer, 3, ""},
    {2, "file", value_text, 0, "sound file"},
    {3, "play", value_integer, 0, "1 play, other values stop"},
    {4, "pause", value_integer, 0, "1 pause, other values resume"},
    {5, "fade", value_integer, 1, "ms"},
    {6, "start", value_integer, 1, "ms"},
    {7, "loop_point", value_integer, 1, "ms"},
    {8, "end", value_integer, 1, "ms"},
    {9, "passes", value_integer, 1, "0 endless"},
    {10, "volume", value_integer, 11, "0..256"},
    {11, "pan", value_integer, 13, "0..512, 256 centre"},
    {12, "frequency", value_integer, 13, "0..512, 256 native"},
};
inline constexpr ParameterSpec kParams_sound_delete[] = {
    {0, "path", value_text, 0, ""},
};
// The properties have other numbers than in sound_set: volume is 5 here and 10 there, start is 10
// here and 6 there. The question file is an integer row although the file name is a text, since
// the answer goes into the variable of row 22.
inline constexpr ParameterSpec kParams_sound_get[] = {
    {0, "path", value_text, 0, ""},
    {1, "loaded", value_integer, 0, ""},
    {2, "enabled", value_integer, 0, ""},
    {3, "playing", value_integer, 0, ""},
    {4, "paused", value_integer, 0, ""},
    {5, "volume", value_integer, 0, ""},
    {6, "pan", value_integer, 0, ""},
    {7, "frequency", value_integer, 0, ""},
    {8, "file", value_integer, 0, ""},
    {9, "format", value_integer, 0, ""},
    {10, "start", value_integer, 0, ""},
    {11, "loop_point", value_integer, 0, ""},
    {12, "end", value_integer, 0, ""},
    {13, "passes", value_integer, 0, ""},
    {14, "passes_done", value_integer, 0, ""},
    {15, "position", value_integer, 0, ""},
    {16, "length", value_integer, 0, ""},
    {17, "channels", value_integer, 0, ""},
    {18, "bits", value_integer, 0, ""},
    {19, "sample_rate", value_integer, 0, ""},
    {20, "bytes_per_second", value_integer, 0, ""},
    {21, "bytes_per_second_2", value_integer, 0, ""},
    {22, "result", value_integer, 0, "variable"},
};
// The third declaring command; its initial value goes through the text evaluator. Each declaring
// command has the variable at 0 and the value at 1, and they differ in how the value is decoded.
inline constexpr ParameterSpec kParams_declare_text[] = {
    {0, "variable", value_raw, 0, "the variable with its dimension list"},
    {1, "value", value_text, 0, "initial value of every element"},
};
// Timer K sits at index K + 1. The first two rows use check 3, so a value such as 2 is an error
// for them, while the timers accept it without effect.
inline constexpr ParameterSpec kParams_set_engine_switches[] = {
    {0, "no_screen_saver", value_integer, 3, ""},
    {1, "run_inactive", value_integer, 3, "keep running while the window is inactive"},
    // Timer switches take any value: 0 stops a running timer, 1 resumes a stopped one, others change nothing.
    {2, "timer_1", value_integer, 0, "1 runs timer 1, 0 stops it"},
    {3, "timer_2", value_integer, 0, "1 runs timer 2, 0 stops it"},
    {4, "timer_3", value_integer, 0, "1 runs timer 3, 0 stops it"},
    {5, "timer_4", value_integer, 0, "1 runs timer 4, 0 stops it"},
};
// int_K is at 3 + K and real_K at 13 + K. In contrast to call, the reals are integer rows, so they
// go through the integer evaluator and arrive as whole numbers. The indices 24..33 and 36 are
// absent: 27 rows span a list of 38 positions.
inline constexpr ParameterSpec kParams_script_start[] = {
    {0, "path", value_text, 0, "script object (default: the current one)"},
    {1, "run_a", value_integer, 0, "run flag"},
    {2, "run_b", value_integer, 0, "run flag"},
    {3, "order", value_integer, 0, "with its operator"},
    {4, "int_1", value_integer, 0, "start integer"},
    {5, "int_2", value_integer, 0, "start integer"},
    {6, "int_3", value_integer, 0, "start integer"},
    {7, "int_4", value_integer, 0, "start integer"},
    {8, "int_5", value_integer, 0, "start integer"},
    {9, "int_6", value_integer, 0, "start integer"},
    {10, "int_7", value_integer, 0, "start integer"},
    {11, "int_8", value_integer, 0, "start integer"},
    {12, "int_9", value_integer, 0, "start integer"},
    {13, "int_10", value_integer, 0, "start integer"},
    {14, "real_1", value_integer, 0, "start real (given as an integer)"},
    {15, "real_2", value_integer, 0, "start real (given as an integer)"},
    {16, "real_3", value_integer, 0, "start real (given as an integer)"},
    {17, "real_4", value_integer, 0, "start real (given as an integer)"},
    {18, "real_5", value_integer, 0, "start real (given as an integer)"},
    {19, "real_6", value_integer, 0, "start real (given as an integer)"},
    {20, "real_7", value_integer, 0, "start real (given as an integer)"},
    {21, "real_8", value_integer, 0, "start real (given as an integer)"},
    {22, "real_9", value_integer, 0, "start real (given as an integer)"},
    {23, "real_10", value_integer, 0, "start real (given as an integer)"},
    {34, "label", value_text, 0, ""},
    {35, "state", value_text, 0, "thread state text to restore"},
    {37, "rerun", value_integer, 0, "run the script tree again this frame"},
};
inline constexpr ParameterSpec kParams_script_end[] = {
    {0, "path", value_text, 0, "script object (default: the current one)"},
};
// The questions run_a, run_b and order have other numbers than the settings of the same names in
// script_start, for example order 5 instead of 3. The state row asks for the text that the state
// row of script_start takes back. The indices 11 and 12 are absent.
inline constexpr ParameterSpec kParams_script_get[] = {
    {0, "path", value_text, 0, ""},
    {1, "result", value_integer, 0, "variable"},
    {2, "exists", value_integer, 0, ""},
    {3, "run_a", value_integer, 0, ""},
    {4, "run_b", value_integer, 0, ""},
    {5, "order", value_integer, 0, ""},
    {6, "script_name", value_integer, 0, ""},
    {7, "script_index", value_integer, 0, ""},
    {8, "line", value_integer, 0, ""},
    {9, "mark_a", value_integer, 0, ""},
    {10, "mark_b", value_integer, 0, ""},
    {13, "if_depth", value_integer, 0, ""},
    {14, "call_depth", value_integer, 0, ""},
    {15, "loop_depth", value_integer, 0, ""},
    {16, "state", value_integer, 0, ""},
};
// Check 14 admits 0..1024 for the keys, so 0 gets through and can mean that no key is set. The
// mark rows 11..16 have no check since only the value 1 does something. The end_ rows can be read
// back with message_get, under the indices 5..7.
inline constexpr ParameterSpec kParams_message_set[] = {
    {0, "layer", value_text, 0, "text target layer"},
    {1, "mode", value_integer, 0, "1 typed and waited for"},
    {2, "continue_key_1", value_integer, 14, "virtual key (0: none)"},
    {3, "continue_key_2", value_integer, 14, "virtual key (0: none)"},
    {4, "continue_key_3", value_integer, 14, "virtual key (0: none)"},
    {5, "continue_key_4", value_integer, 14, "virtual key (0: none)"},
    {6, "skip_key_1", value_integer, 14, "virtual key (0: none)"},
    {7, "skip_key_2", value_integer, 14, "virtual key (0: none)"},
    {8, "skip_key_3", value_integer, 14, "virtual key (0: none)"},
    {9, "skip_key_4", value_integer, 14, "virtual key (0: none)"},
    {10, "char_delay", value_integer, 1, "ms"},
    {11, "line_feed", value_integer, 0, "1: append a line feed"},
    {12, "page", value_integer, 0, "1: append a page mark"},
    {13, "line_feed_r", value_integer, 0, "1: append an r mark"},
    {14, "page_p", value_integer, 0, "1: append a p mark"},
    {15, "wait", value_integer, 0, "1: append a wait mark"},
    {16, "clear", value_integer, 0, "1: clear the message buffer"},
    {17, "end_line_feed", value_integer, 0, ""},
    {18, "end_page", value_integer, 0, ""},
    {19, "end_wait", value_integer, 0, ""},
};
// Starts at index 1, so a row's position is one less than its index throughout: mode is row 0 with
// index 1, result is row 7 with index 8. The list therefore has nine positions for eight rows.
inline constexpr ParameterSpec kParams_message_get[] = {
    {1, "mode", value_integer, 0, ""},
    {2, "x", value_integer, 0, ""},
    {3, "y", value_integer, 0, ""},
    {4, "waiting", value_integer, 0, ""},
    {5, "end_line_feed", value_integer, 0, ""},
    {6, "end_page", value_integer, 0, ""},
    {7, "end_wait", value_integer, 0, ""},
    {8, "result", value_integer, 0, "variable"},
};
// The show row has no check because values other than 1 are valid and remove the icon.
inline constexpr ParameterSpec kParams_tray_icon[] = {
    {0, "show", value_integer, 0, "1 shows or updates the icon, other values remove it"},
    {1, "tip", value_text, 0, ""},
    {2, "layer", value_text, 0, "16x16 icon layer"},
    {3, "menu", value_text, 0, "tray menu"},
};
// Source and destination are variable references, recognised in names_variable by command and
// name. Characters count from 1: substring with start 2 and length 3 takes "bcd" from "abcdef".
// The operations insert and delete take an array index, while remove and substring work with start
// and length.
inline constexpr ParameterSpec kParams_variable_edit[] = {
    {0, "source", value_integer, 0, "variable (and element)"},
    {1, "destination", value_integer, 0, "default: the source"},
    {2, "remove", value_integer, 0, "remove characters start..length"},
    {3, "substring", value_integer, 0, "take characters start..length"},
    {4, "start", value_integer, 0, "first character, from 1"},
    {5, "length", value_integer, 0, "characters"},
    {6, "convert", value_integer, 0, "number <-> text"},
    {7, "upper", value_integer, 0, ""},
    {8, "lower", value_integer, 0, ""},
    {9, "full_width", value_integer, 0, ""},
    {10, "half_width", value_integer, 0, ""},
    {11, "resize", value_integer, 0, "new size, with its operator"},
    {12, "insert", value_integer, 0, "index"},
    {13, "delete", value_integer, 0, "index"},
};
// The search value has three rows because a row has one fixed value type: integers and texts are
// decoded by the matching evaluator, while the real is raw and left to the handler. Size K is at
// index 4 + K, so size_1 is 5 and size_8 is 12.
inline constexpr ParameterSpec kParams_variable_info[] = {
    {0, "source", value_integer, 0, "variable (and element)"},
    {1, "result", value_integer, 0, "variable"},
    {2, "type", value_integer, 0, ""},
    {3, "char_kind", value_integer, 0, ""},
    {4, "dimensions", value_integer, 0, ""},
    {5, "size_1", value_integer, 0, ""},
    {6, "size_2", value_integer, 0, ""},
    {7, "size_3", value_integer, 0, ""},
    {8, "size_4", value_integer, 0, ""},
    {9, "size_5", value_integer, 0, ""},
    {10, "size_6", value_integer, 0, ""},
    {11, "size_7", value_integer, 0, ""},
    {12, "size_8", value_integer, 0, ""},
    {13, "length", value_integer, 0, "characters of the text"},
    {14, "find", value_integer, 0, "index of the first match"},
    {15, "find_int", value_integer, 0, ""},
    {16, "find_real", value_raw, 0, ""},
    {17, "find_text", value_text, 0, ""},
    {18, "from", value_integer, 0, "first index of the search"},
};
// Raw because the value can be a number or a text, and the row can name just one evaluator; the
// handler has to find out the kind itself.
inline constexpr ParameterSpec kParams_message_append_value[] = {
    {0, "value", value_raw, 0, ""},
};
inline constexpr ParameterSpec kParams_wait[] = {
    {0, "frames", value_integer, 0, ""},
    {1, "ms", value_integer, 0, ""},
};
// Check 5 limits the window and the z_order to 0..3, and check 21 limits width and height to
// 1..8192, so a size of 0 is refused. Positions are unchecked, which allows negative coordinates.
// An empty menu text means no menu, so it must be told apart from an argument that is not given.
inline constexpr ParameterSpec kParams_set_window[] = {
    {0, "window", value_integer, 5, "0..3"},
    {1, "title", value_text, 0, ""},
    {2, "show_level", value_integer, 0, "shown while above 0"},
    {3, "visible", value_integer, 0, ""},
    {4, "x", value_integer, 0, ""},
    {5, "y", value_integer, 0, ""},
    {6, "z_order", value_integer, 5, "0 top 1 topmost 2 bottom 3 behind the main window"},
    {7, "width", value_integer, 21, ""},
    {8, "height", value_integer, 21, ""},
    {9, "foreground", value_integer, 0, "1: bring to the foreground"},
    {10, "maximize_box", value_integer, 0, ""},
    {11, "full_screen", value_integer, 3, ""},
    {12, "minimize", value_integer, 0, "1 minimise and hide, 0 restore"},
    {13, "user_byte", value_integer, 0, ""},
    {14, "minimize_allowed", value_integer, 0, ""},
    {15, "close_mode", value_integer, 0, ""},
    {16, "root_layer", value_text, 0, "layer group shown in the window"},
    {17, "menu", value_text, 0, "menu bar object (empty: none)"},
    {18, "shape", value_text, 0, "layer giving the window its shape"},
    {19, "drag_handle", value_text, 0, "layer to drag the window by"},
};
inline constexpr ParameterSpec kParams_hide_window[] = {
    {0, "window", value_integer, 5, "1..3"},
};
// Index 9 is absent and the numbers differ from set_window: x is 7 here and 4 there. The window
// row is the one input and uses the same 0..3 check as in set_window.
inline constexpr ParameterSpec kParams_get_window[] = {
    {0, "window", value_integer, 5, ""},
    {1, "result", value_integer, 0, "variable"},
    {2, "open", value_integer, 0, ""},
    {3, "show_level", value_integer, 0, ""},
    {4, "visible", value_integer, 0, ""},
    {5, "active", value_integer, 0, ""},
    {6, "title", value_integer, 0, ""},
    {7, "x", value_integer, 0, ""},
    {8, "y", value_integer, 0, ""},
    {10, "width", value_integer, 0, ""},
    {11, "height", value_integer, 0, ""},
    {12, "full_screen", value_integer, 0, ""},
    {13, "minimized", value_integer, 0, ""},
};
// The bytes are the story text itself. Raw stops the text evaluator from reading them as byte
// code, and is_literal_parameter marks the same argument for code that walks over a compiled
// script.
inline constexpr ParameterSpec kParams_message_append_text[] = {
    {0, "text", value_raw, 0, "(compiler) the literal text"},
};
// Check 1 refuses a negative frame with 101010 but sets no upper limit, because the number of
// frames depends on the loaded file and is not known to this table.
inline constexpr ParameterSpec kParams_show_frame[] = {
    {0, "layer", value_text, 0, ""},
    {1, "file", value_text, 0, "frame-set file"},
    {2, "frame", value_integer, 1, ""},
};
inline constexpr ParameterSpec kParams_get_frame_set[] = {
    {0, "result", value_integer, 0, "variable"},
    {1, "count", value_integer, 0, ""},
    {2, "value_1", value_integer, 0, ""},
    {3, "value_2", value_integer, 0, ""},
    {4, "value_3", value_integer, 0, ""},
};

// Rows are found by position, so a new command replaces a placeholder row instead of being
// inserted between others. A change to a row involves its enumerator in CommandIndex, the handler
// string and kind, and the parameter count. For set_layer the count is 15, the number of rows in
// its array, and not 37, the length of its index range. Names must be unique across the table,
// since find_command returns the first match.
inline constexpr std::array<CommandSpec, kCommandCount> kCommands{{
    {"decode_only_0", "decode_only", handler_decode_only, nullptr, 0, "decodes its arguments and does nothing else"},  // 0
    {"set_layer", "set_layer", handler_own, kParams_set_layer, 15, "creates or changes a layer"},  // 1
    {"layer_process", "layer_process", handler_own, kParams_layer_process, 48, "one pixel operation on a layer, chosen by its switch"},  // 2
    {"delete_layer", "delete_layer", handler_own, kParams_delete_layer, 1, "deletes a layer"},  // 3
    {"get_layer", "get_layer", handler_own, kParams_get_layer, 22, "reads one property of a layer"},  // 4
    {"clipboard_set", "clipboard_set", handler_own, kParams_clipboard_set, 2, "puts a text on the clipboard"},  // 5
    {"clipboard_get", "clipboard_get", handler_own, kParams_clipboard_get, 2, "reads the clipboard text"},  // 6
    {"csv_read", "csv_read", handler_own, kParams_csv_read, 2, "splits a CSV file into a text array"},  // 7
    {"csv_count", "csv_count", handler_own, kParams_csv_count, 3, "counts the elements csv_read would store"},  // 8
    {"ignore_9", "ignore", handler_ignore, nullptr, 0, "does nothing"},  // 9
    {"input_dialog", "input_dialog", handler_own, kParams_input_dialog, 12, "message box or input dialog"},  // 10
    {"if_else", "if_else", handler_own, kParams_if_else, 2, "else-if / else branch of a condition block"},  // 11
    {"quit", "quit", handler_own, kParams_quit, 1, "ends the engine"},  // 12
    {"set_switches", "set_switches", handler_own, kParams_set_switches, 94, "sets warning switches 1..94"},  // 13
    {"decode_only_14", "decode_only", handler_decode_only, nullptr, 0, "decodes its arguments and does nothing else"},  // 14
    {"file_command", "file_command", handler_own, kParams_file_command, 16, "file operations and saving a layer as a picture"},  // 15
    {"file_info", "file_info", handler_own, kParams_file_info, 8, "facts about a file or folder"},  // 16
    {"flash_play", "flash_play", handler_own, kParams_flash_play, 7, "plays a Flash movie"},  // 17
    {"flash_close", "flash_close", handler_own, nullptr, 0, "closes the Flash movie"},  // 18
    {"flash_get", "flash_get", handler_own, kParams_flash_get, 9, "reads a Flash movie fact"},  // 19
    {"declare_real", "declare_real", handler_own, kParams_declare_real, 2, "declares a real variable at run time"},  // 20
    {"set_text_style", "set_text_style", handler_own, kParams_set_text_style, 10, "changes a text style slot"},  // 21
    {"get_text_style", "get_text_style", handler_own, kParams_get_text_style, 16, "reads a text style fact"},  // 22
    {"set_frame_rate", "set_frame_rate", handler_own, kParams_set_frame_rate, 2, "sets the frame pacing"},  // 23
    {"unknown_24", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 24
    {"unknown_25", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 25
    {"unknown_26", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 26
    {"unknown_27", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 27
    {"jump", "jump", handler_own, kParams_jump, 1, "continues at a label"},  // 28
    {"call", "call", handler_own, kParams_call, 31, "calls a label as a subroutine"},  // 29
    {"if", "if", handler_own, kParams_if, 3, "opens a condition block"},  // 30
    {"if_skip", "if_skip", handler_own, nullptr, 0, "(compiler) leaves a finished branch for the block's end"},  // 31
    {"if_leave", "if_leave", handler_own, kParams_if_leave, 1, "leaves condition blocks"},  // 32
    {"if_again", "if_again", handler_own, kParams_if_again, 1, "runs a condition block's header again"},  // 33
    {"if_end", "if_end", handler_own, nullptr, 0, "closes a condition block"},  // 34
    {"set_input_switches", "set_input_switches", handler_own, kParams_set_input_switches, 2, "keyboard and mouse input on or off"},  // 35
    {"declare_integer", "declare_integer", handler_own, kParams_declare_integer, 2, "declares an integer variable at run time"},  // 36
    {"ignore_37", "ignore", handler_ignore, nullptr, 0, "does nothing"},  // 37
    {"label_exists", "label_exists", handler_own, kParams_label_exists, 3, "tells whether a label exists"},  // 38
    {"let", "let", handler_own, kParams_let, 2, "assigns to a variable"},  // 39
    {"load_data", "load_data", handler_own, kParams_load_data, 4, "reads one slot of a save file"},  // 40
    {"loop", "loop", handler_own, kParams_loop, 2, "opens a counted loop"},  // 41
    {"loop_break", "loop_break", handler_own, kParams_loop_break, 1, "leaves loops"},  // 42
    {"loop_continue", "loop_continue", handler_own, kParams_loop_continue, 1, "goes on with the next pass"},  // 43
    {"loop_end", "loop_end", handler_own, nullptr, 0, "end of a counted loop"},  // 44
    {"unknown_45", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 45
    {"math", "math", handler_own, kParams_math, 22, "mathematical functions, random numbers, CRC-32"},  // 46
    {"menu_item_set", "menu_item_set", handler_own, kParams_menu_item_set, 7, "creates or changes a menu item"},  // 47
    {"show_popup_menu", "show_popup_menu", handler_own, kParams_show_popup_menu, 2, "shows a popup menu at the cursor"},  // 48
    {"delete_menu", "delete_menu", handler_own, kParams_delete_menu, 1, "deletes a menu item or a menu"},  // 49
    {"menu_item_get", "menu_item_get", handler_own, kParams_menu_item_get, 9, "reads a menu item"},  // 50
    {"midi_play", "midi_play", handler_own, kParams_midi_play, 2, "plays a MIDI file through the plug-in"},  // 51
    {"decode_only_52", "decode_only", handler_decode_only, nullptr, 0, "decodes its arguments and does nothing else"},  // 52
    {"decode_only_53", "decode_only", handler_decode_only, nullptr, 0, "decodes its arguments and does nothing else"},  // 53
    {"set_cursor", "set_cursor", handler_own, kParams_set_cursor, 8, "cursor settings"},  // 54
    {"movie_play", "movie_play", handler_own, kParams_movie_play, 7, "plays a movie"},  // 55
    {"movie_close", "movie_close", handler_own, nullptr, 0, "closes the movie"},  // 56
    {"movie_get", "movie_get", handler_own, kParams_movie_get, 7, "reads a movie fact"},  // 57
    {"decode_only_58", "decode_only", handler_decode_only, nullptr, 0, "decodes its arguments and does nothing else"},  // 58
    {"ignore_59", "ignore", handler_ignore, nullptr, 0, "does nothing"},  // 59
    {"registry_read", "registry_read", handler_own, kParams_registry_read, 3, "reads a registry value"},  // 60
    {"return", "return", handler_own, kParams_return, 30, "returns from a subroutine with values"},  // 61
    {"ignore_62", "ignore", handler_ignore, nullptr, 0, "does nothing"},  // 62
    {"message_end", "message_end", handler_own, kParams_message_end, 1, "ends a message and waits for it"},  // 63
    {"ignore_64", "ignore", handler_ignore, nullptr, 0, "does nothing"},  // 64
    {"ignore_65", "ignore", handler_ignore, nullptr, 0, "does nothing"},  // 65
    {"ignore_66", "ignore", handler_ignore, nullptr, 0, "does nothing"},  // 66
    {"unknown_67", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 67
    {"save_data", "save_data", handler_own, kParams_save_data, 4, "saves a variable or a layer into a slot, and the slots into a file"},  // 68
    {"discard_save_slots", "discard_save_slots", handler_own, nullptr, 0, "empties every save slot"},  // 69
    {"decode_only_70", "decode_only", handler_decode_only, nullptr, 0, "decodes its arguments and does nothing else"},  // 70
    {"sound_set", "sound_set", handler_own, kParams_sound_set, 13, "creates, changes and plays a sound"},  // 71
    {"sound_delete", "sound_delete", handler_own, kParams_sound_delete, 1, "removes a sound or a group"},  // 72
    {"sound_get", "sound_get", handler_own, kParams_sound_get, 23, "reads a sound fact"},  // 73
    {"declare_text", "declare_text", handler_own, kParams_declare_text, 2, "declares a text variable at run time"},  // 74
    {"set_engine_switches", "set_engine_switches", handler_own, kParams_set_engine_switches, 6, "engine switches and script timers"},  // 75
    {"script_start", "script_start", handler_own, kParams_script_start, 27, "starts or changes a script object"},  // 76
    {"script_end", "script_end", handler_own, kParams_script_end, 1, "ends a script object"},  // 77
    {"script_get", "script_get", handler_own, kParams_script_get, 15, "reads a script object fact"},  // 78
    {"message_set", "message_set", handler_own, kParams_message_set, 20, "message settings and marks"},  // 79
    {"message_get", "message_get", handler_own, kParams_message_get, 8, "reads a message fact"},  // 80
    {"tray_icon", "tray_icon", handler_own, kParams_tray_icon, 4, "notification-area icon"},  // 81
    {"decode_only_82", "decode_only", handler_decode_only, nullptr, 0, "decodes its arguments and does nothing else"},  // 82
    {"variable_edit", "variable_edit", handler_own, kParams_variable_edit, 14, "text and array editing"},  // 83
    {"variable_info", "variable_info", handler_own, kParams_variable_info, 19, "facts about a variable"},  // 84
    {"message_append_value", "message_append_value", handler_own, kParams_message_append_value, 1, "appends a computed value to the message"},  // 85
    {"wait", "wait", handler_own, kParams_wait, 2, "waits frames or milliseconds"},  // 86
    {"set_window", "set_window", handler_own, kParams_set_window, 20, "creates or changes a window"},  // 87
    {"hide_window", "hide_window", handler_own, kParams_hide_window, 1, "hides a sub-window"},  // 88
    {"get_window", "get_window", handler_own, kParams_get_window, 13, "reads a window fact"},  // 89
    {"message_append_text", "message_append_text", handler_own, kParams_message_append_text, 1, "appends literal story text"},  // 90
    {"show_frame", "show_frame", handler_own, kParams_show_frame, 3, "shows a frame of a frame set"},  // 91
    {"unload_frame_set", "unload_frame_set", handler_own, nullptr, 0, "frees the frame set"},  // 92
    {"get_frame_set", "get_frame_set", handler_own, kParams_get_frame_set, 5, "reads a frame-set fact"},  // 93
    {"unknown_94", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 94
    {"unknown_95", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 95
    {"unknown_96", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 96
    {"unknown_97", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 97
    {"unknown_98", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 98
    {"unknown_99", "unknown", handler_unknown, nullptr, 0, "reports error 900050 and stops the engine"},  // 99
}};
static_assert(kCommands.size() == kCommandCount);

// Per command, per parameter index: value type (value_none when absent) and check. Built once at
// compile time so that decode_arguments looks them up in constant time.
struct ParameterType { ValueType value_type; uint8_t check; };
// A lambda called on the spot fills the grid, which lets loops build a constexpr object. Being
// evaluated by the compiler, it also acts as a test of the tables: a parameter index of 96 or
// more, or a parameter count larger than its array, is an out-of-bounds access that a constant
// expression may not contain, so the build stops.
inline constexpr auto kParameterTypes = [] {
  // Each entry takes two bytes, so the grid occupies 100 * 96 * 2 = 19200 bytes; that buys a
  // lookup by command and index without a search.
  std::array<std::array<ParameterType, kParameterIndexCount>, kCommandCount> table{};
  // The braces above leave the entries zero, which would read as value_integer with no check.
  // Without this pass, an absent parameter such as index 8 of set_layer would look like a valid
  // integer argument.
  for (auto& row : table)
    for (auto& entry : row) entry = {value_none, 0};
  // Placeholder commands have a count of 0, so the inner loop does not run and their null
  // parameter pointer is never followed.
  for (int c = 0; c < kCommandCount; ++c)
    for (int p = 0; p < kCommands[c].parameter_count; ++p) {
      // p counts rows while spec.index is the column to fill; the two differ wherever a command
      // skips indices. For set_layer, p = 8 is the picture row and goes to column 29.
      const ParameterSpec& spec = kCommands[c].parameters[p];
      // If two rows of a command had the same index, the later one would silently replace the
      // earlier here, whereas find_parameter would return the earlier, so an index may occur once
      // per command.
      table[c][spec.index] = {spec.value_type, spec.check};
    }
  return table;
}();

// The parameter of a command with that index, or nullptr.
constexpr const ParameterSpec* find_parameter(int command, int index) {
  // Covers the -1 that find_command returns for an unknown name, so the result of that call can be
  // passed on without a test in between.
  if (command < 0 || command >= kCommandCount) return nullptr;
  const CommandSpec& spec = kCommands[command];
  // Walks the rows because their position is not their index: index 29 of set_layer is found at p
  // = 8. The search does not rely on the ascending order, and a command without parameters skips
  // the loop.
  for (int p = 0; p < spec.parameter_count; ++p)
    if (spec.parameters[p].index == index) return &spec.parameters[p];
  // Reached for a gap as well as for an index beyond the last row, for example set_layer with 8 or
  // with 40. Where the result is not null it points into a constant array and stays valid.
  return nullptr;
}

// The parameter of a command with that name, or nullptr.
constexpr const ParameterSpec* find_parameter_by_name(int command, std::string_view name) {
  // The same range test as in find_parameter, needed for the same reason: an unresolved command
  // gives -1, which must not be used as a subscript.
  if (command < 0 || command >= kCommandCount) return nullptr;
  const CommandSpec& spec = kCommands[command];
  // The comparison is exact and distinguishes upper and lower case: "opacity" finds row 2 of
  // set_layer, "Opacity" finds nothing. The names belong to one command at a time, so "x" is index
  // 3 in set_layer and index 1 in math.
  for (int p = 0; p < spec.parameter_count; ++p)
    if (name == spec.parameters[p].name) return &spec.parameters[p];
  return nullptr;
}

// The index of the command with that name, or -1.
constexpr int find_command(std::string_view name) {
  // Compares up to 100 names in turn, so the result is worth keeping if it is needed often.
  // Placeholder names such as ignore_9 are found like the others; whether a command does something
  // has to be read from its handler kind.
  for (int c = 0; c < kCommandCount; ++c)
    if (name == kCommands[c].name) return c;
  return -1;
}

// One past the highest parameter index of a command: the length of its parameter list in zsc.zbn,
// where a parameter's position is its index.
constexpr int parameter_list_length(int command) {
  // There is no range test here, unlike in the lookups: the caller must pass 0..99, and a -1 from
  // find_command has to be caught first.
  const CommandSpec& spec = kCommands[command];
  // Relies on the ascending order of the rows, because it takes the last row's index as the
  // highest. set_layer ends with index 36 and gives 37, set_switches ends with 95 and gives 96.
  // The test for 0 comes first since without rows there is no last one and the pointer is null.
  return spec.parameter_count == 0 ? 0 : spec.parameters[spec.parameter_count - 1].index + 1;
}

// These checks catch rows that have slipped against their numbers. This one ties the enumerator to
// the table at the start.
static_assert(find_command("set_layer") == command_set_layer);
// Near the end of the table, so a row lost or added anywhere before it moves the name away from 90
// and breaks the build.
static_assert(find_command("message_append_text") == 90);
// Confirms that the first real argument of call sits right after the label and the ten integers,
// and that it bypasses the integer evaluator.
static_assert(kParameterTypes[command_call][11].value_type == value_raw);
// Confirms that the check code reaches the grid along with the type: index 2 is the opacity, and
// code 11 stands for 0..256.
static_assert(kParameterTypes[command_set_layer][2].check == 11);

// The arguments of control-flow instructions whose length word carries an instruction index rather
// than an expression length (their expression offset is 0 and nothing is evaluated): a load-time check
// of a compiled script must read these as targets.
constexpr bool is_target_parameter(int command, int index) {
  // Lists command and index pairs by hand, because value_raw alone does not tell a target from an
  // expression: argument 1 of let is raw too, but holds byte code. A new compiler-made target has
  // to be added here, or its instruction index would be taken for an expression length.
  return (command == command_if && (index == 1 || index == 2)) ||
         (command == command_if_else && index == 1) || (command == command_loop && index == 1);
}
// message_end's argument carries the message number in its length word (offset 0, never evaluated);
// message_append_text's expression bytes are literal text, not byte code.
constexpr bool is_literal_parameter(int command, int index) {
  // These two arguments are raw, like the targets, but are neither instruction indices nor
  // expressions. Code that walks a compiled script has to ask both predicates before it treats a
  // raw argument as byte code. No pair appears in both lists.
  return (command == command_message_end && index == 0) ||
         (command == command_message_append_text && index == 0);
}

// Parameters that name a variable (and element) to receive a result or to work on: the compiler
// requires a variable reference there (an array named without an index names it as a whole).
constexpr bool names_variable(int command, int index) {
  // Handles an invalid command or an absent index too, since find_parameter returns nullptr for
  // either and the next line turns that into false.
  const ParameterSpec* spec = find_parameter(command, index);
  // The type test comes before the names and keeps the declaring commands out: their parameter is
  // called variable, but is raw because it introduces the variable. It also keeps out text rows
  // such as the source path of layer_process.
  if (!spec || spec->value_type != value_integer) return false;
  const std::string_view name = spec->name;
  // The decision rests on the names in the tables, so renaming a result row, or calling an
  // ordinary integer parameter target, changes what the compiler demands of scripts. A new
  // variable parameter should use one of these names.
  if (name == "result" || name == "variable" || name == "target" || name == "input_result") return true;
  // The names source and destination are too general to accept everywhere, so they count only for
  // the two commands that use them for variables.
  return (command == command_variable_edit && (name == "source" || name == "destination")) ||
         (command == command_variable_info && name == "source");
}

// The range check of decode_arguments in one place, for the engine and the compiler's constant check.
// screen_width / screen_height are the game screen's size (checks 24 and 25). Returns the error code
// that check fails with (0 when the value passes) and fills the bounds the error message quotes.
constexpr int check_value(uint8_t check, int64_t v, int screen_width, int screen_height, int64_t* low_bound,
                          int64_t* high_bound) {
  // Keeps the low 32 bits: -1 becomes 0xFFFFFFFF and 4294967301 becomes 5. Going through uint64_t
  // first makes the wrap-around explicit. The two bounds are written next whatever the check is,
  // so both pointers must be valid, and a check that sets no bound leaves 0 behind.
  const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(v));
  *low_bound = 0;
  *high_bound = 0;
  // The codes 1, 2 and 26 look at the whole of v, the others at low. A value such as 4294967296
  // therefore fails check 26 but passes check 3, which sees 0.
  switch (check) {
    case 0: return 0;
    // There is no upper limit to report, so high_bound stays 0 and has no meaning for this code or
    // the next.
    case 1: *low_bound = 0; return v >= 0 ? 0 : 101010;
    case 2: *low_bound = 1; return v >= 1 ? 0 : 101010;
    // Adding 1 moves the allowed range to 0..0x1000000, so one unsigned comparison covers it: -1
    // is 0xFFFFFFFF and wraps to 0, which passes; 0xFFFFFF becomes 0x1000000 and passes; -2
    // becomes 0xFFFFFFFF and fails. The colour checks leave both bounds at 0 and are told apart by
    // their own error codes.
    case 22: return low + 1u <= 0x1000000u ? 0 : 101020;   // -1 .. 0xFFFFFF
    // Negative numbers need no test of their own: as unsigned values they lie far above 0xFFFFFF
    // and fail the same comparison.
    case 23: return low <= 0xFFFFFFu ? 0 : 101030;
    // For a width of 800 the bound is 799. The width must be at least 1: with 0 the subtraction
    // gives -1, which turns into 0xFFFFFFFF as unsigned and would let every value pass.
    case 24: *high_bound = screen_width - 1; return low <= static_cast<uint32_t>(screen_width - 1) ? 0 : 101000;
    // The height has the same precondition as the width in the case before. The caller passes both
    // sizes whatever the check is, but only these two codes read them.
    case 25: *high_bound = screen_height - 1; return low <= static_cast<uint32_t>(screen_height - 1) ? 0 : 101000;
    // The one check with two error codes, which tell apart a value that is too small (101220) and
    // one that is too large (101210).
    case 26: *high_bound = 3; return v < 0 ? 101220 : (v > 3 ? 101210 : 0);
    // The codes 3..21 share one formula with limits from the table, so a new fixed range needs an
    // entry in kCheckBounds rather than a case, as long as the number stays in this span.
    default:
      // Keeps the subscript inside the 22 entries of kCheckBounds. Codes below 3 have their own
      // cases above, so in practice the upper limit is what matters here.
      if (check >= 3 && check <= 21) {
        *low_bound = kCheckBounds[check].min;
        *high_bound = kCheckBounds[check].max;
        // The distance between the limits, not the number of values: for 128..1024 it is 896, and
        // the comparison that follows therefore includes the upper limit.
        const uint32_t span = static_cast<uint32_t>(kCheckBounds[check].max - kCheckBounds[check].min);
        // Subtracting the minimum as unsigned folds both comparisons into one, because a value
        // below it wraps to a huge number. With the limits 128..1024, the value 128 gives 0 and
        // passes, 1024 gives 896 and passes, 1025 gives 897 and fails, and 100 wraps to 4294967268
        // and fails.
        return low - static_cast<uint32_t>(kCheckBounds[check].min) <= span ? 0 : 101000;
      }
      // A code of 27 or more ends here and the value passes unchecked, so a new check code has no
      // effect until it has its own case above.
      return 0;
  }
}
