// The headless input file: its reader, and the Windows messages its events become frame by frame.
#include "platform/headless/input_file.h"
#include "tests/platform/platform_fixtures.h"

#include <cstring>

namespace {

TEST(InputFile, RefusesBadLinesWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* expected;  // part of the error
  } cases[] = {
      {"1 key 65 down\n2 kye 65 up\n", "input.txt:2: unknown event \"kye\""},
      {"0 key 65 down\n", "input.txt:1: a line starts with its frame number"},
      {"-3 close\n", "input.txt:1: a line starts with its frame number"},
      {"x close\n", "input.txt:1: a line starts"},
      {"# comment\n\n3 key 256 down\n", "input.txt:3: the virtual-key code must be 1 to 255"},
      {"1 key 0x41 sideways\n", "input.txt:1: a key goes down or up"},
      {"1 key 65\n", "input.txt:1: usage: <frame> key <vk> down|up"},
      {"1 mouse 10\n", "input.txt:1: usage: <frame> mouse"},
      {"1 mouse 10 20 4\n", "input.txt:1: the window must be a slot number 0 to 3"},
      {"1 mouse 10 99999\n", "input.txt:1: the mouse position"},
      {"1 button up left\n", "input.txt:1: the button is left, right or middle"},
      {"1 wheel 0\n", "input.txt:1: the wheel delta must be a nonzero"},
      {"1 wheel 1e3\n", "input.txt:1: the wheel delta"},
      {"1 focus maybe\n", "input.txt:1: focus is on or off"},
      {"1 close 0 1\n", "input.txt:1: usage: <frame> close [<window>]"},
      {"1 close 5\n", "input.txt:1: the window must be a slot number"},
      {"1 drop\n", "input.txt:1: usage: <frame> drop"},
      {"1 drop \"a b\n", "input.txt:1: a double quote is not closed"},
      {"1 drop \xF0\x9F\x98\x80.txt\n", "input.txt:1: the path"},
      {"1 menu 70000\n", "input.txt:1: the menu command id"},
      {"1\n", "input.txt:1: an event name must follow"},
      {"1 resize 0 5\n", "input.txt:1: the client size must be"},
      {"1 minimise 0 0\n", "input.txt:1: usage: <frame> minimise [<window>]"},
  };
  // Each text has one bad line, and the message must start with the file name and the number of
  // that line. The path with the four-byte character is refused because Shift-JIS has no form for
  // it.
  for (const Case& c : cases) {
    std::vector<InputEvent> events;
    std::string error;
    EXPECT_EQ(parse_input_events(c.text, std::strlen(c.text), "input.txt", &events, &error), -1) << c.text;
    EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error;
    EXPECT_TRUE(events.empty());
  }
  std::vector<InputEvent> events;
  std::string error;
  // A file that cannot be opened gives the same -1, and the error carries its path since there is
  // no line to point at.
  EXPECT_EQ(load_input_file("/nonexistent/input.txt", &events, &error), -1);
  EXPECT_NE(error.find("/nonexistent/input.txt"), std::string::npos);
}

// Garbage made of the file's own words and bytes never crashes the reader: each text is read or
// refused with a located error.
TEST(InputFile, GarbageIsReadOrRefusedNeverMisread) {
  // Among the pieces are a number too large for 64 bits, a lone 0x82, which cannot start a UTF-8
  // character, a zero byte and an unpaired quote.
  const std::string pieces[] = {"1", "0x", "-", "key", "mouse", "drop", "\"", "#", " ", "\n", "\r", "\t",
                                "down", "99999999999999999999", "\x82", std::string(1, '\0'), "wheel", "120",
                                "resize", "focus", "on"};
  // The fixed seed makes all 3000 texts the same in every run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Only the upper 16 bits of the generator are used, since the low bits of such a generator
    // repeat after short cycles. The count is 0 to 11, so empty texts are tried as well.
    int count = static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 12;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245 + 12345;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    std::vector<InputEvent> events;
    std::string error;
    // The text is passed with its size because it may contain zero bytes, which would cut a C
    // string short.
    if (parse_input_events(text.data(), text.size(), "g", &events, &error) != 0) {
      // rfind with position 0 only matches at the very start, so this checks that the error begins
      // with the file name.
      EXPECT_EQ(error.rfind("g:", 0), 0u) << error;
      EXPECT_TRUE(events.empty());
    }
  }
}

// The lines are given out of order. Sorting by frame must be stable: frame 2 has key, mouse and
// button in file order even though the focus line of frame 1 stands between them.
TEST(InputFile, ReadsEveryEventInFrameOrder) {
  const char text[] =
      "# frames may come in any order; within a frame the file order holds\r\n"
      "5 close 1   # the close box of slot 1\n"
      "2 key 0x41 down\n"
      "2 mouse -5 7 2\n"
      "1 focus on\n"
      "2 button middle up\n"
      "3 wheel -240\n"
      "4 drop \"C:\\My Files\\a.txt\" \xE8\xA1\xA8.txt\n"
      "4 menu 1001\n";
  std::vector<InputEvent> events;
  std::string error;
  // The size leaves out the terminating zero that the array carries, which would otherwise be read
  // as part of the last line.
  ASSERT_EQ(parse_input_events(text, sizeof text - 1, "in", &events, &error), 0) << error;
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0].kind, InputEventKind::focus);
  EXPECT_TRUE(events[0].down);
  EXPECT_EQ(events[1].kind, InputEventKind::key);
  EXPECT_EQ(events[1].value, 0x41);
  EXPECT_EQ(events[1].line, 3);
  EXPECT_EQ(events[2].kind, InputEventKind::mouse);
  EXPECT_EQ(events[2].x, -5);
  EXPECT_EQ(events[2].window, 2);
  EXPECT_EQ(events[3].kind, InputEventKind::button);
  // The middle button has the value 2.
  EXPECT_EQ(events[3].value, 2);
  EXPECT_FALSE(events[3].down);
  EXPECT_EQ(events[4].value, -240);
  ASSERT_EQ(events[5].paths.size(), 2u);
  // The quotes keep the space inside one path, and a backslash is an ordinary character there, not
  // an escape.
  EXPECT_EQ(events[5].paths[0], "C:\\My Files\\a.txt");
  EXPECT_EQ(events[5].paths[1], "\x95\x5C.txt") << "dropped names reach the engine in Shift-JIS";
  EXPECT_EQ(events[6].value, 1001);
  EXPECT_EQ(events[7].kind, InputEventKind::close);
  EXPECT_EQ(events[7].window, 1);
}

// Packs two coordinates as Windows does, x in the low and y in the high 16 bits: (10, 20) gives
// 0x0014000A. The masks keep a negative x from spilling into y; -5 becomes 0xFFFB.
intptr_t make_lparam(int x, int y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(y) & 0xFFFF) << 16 | (static_cast<uint32_t>(x) & 0xFFFF));
}

// Every event of the file arrives as the message Windows would send, before that frame's input
// update, with the state readers see.
TEST(HeadlessInput, EventsBecomeWindowsMessagesFrameByFrame) {
  ScratchFolder scratch;
  scratch.write("input.txt",
                "2 key 65 down\n"
                "3 key 65 up\n"
                "3 key 18 down\n"
                "3 key 121 down\n"
                "4 mouse 10 20\n"
                "4 button left down\n"
                "4 wheel -120\n"
                "5 button left up\n"
                "5 drop /tmp/a.png /tmp/b.png\n"
                "5 menu 42\n"
                "6 focus off\n"
                "7 close\n");
  PlatformOptions options;
  std::string input = scratch / "input.txt";
  options.input_file = input.c_str();
  // The desktop size is fixed because the centred window, and with it every screen coordinate
  // below, follows from it.
  options.desktop_width = 800;
  options.desktop_height = 600;
  HeadlessPlatform headless(options);
  ASSERT_EQ(headless.started, 0);
  int window = open_recording_window(0, 320, 200);
  ASSERT_GT(window, 0);
  int x, y, w, h;
  platform.window.get_client_rect(window, &x, &y, &w, &h);
  // Half the window's size is taken off the middle of the desktop, which puts the client area at
  // (240, 200).
  EXPECT_EQ(x, 400 - 160);
  EXPECT_EQ(y, 300 - 100);
  EXPECT_TRUE(platform.window.is_active(window)) << "showing a window activates it";
  ASSERT_EQ(messages_of(WM_ACTIVATE).size(), 1u);

  // Frame 1 has no events in the file; running it and clearing the record leaves only what frame 2
  // sends.
  platform.window.begin_frame(1);
  recorded_messages.clear();
  platform.window.begin_frame(2);
  ASSERT_EQ(recorded_messages.size(), 1u);
  EXPECT_EQ(recorded_messages[0].msg, WM_KEYDOWN);
  EXPECT_EQ(recorded_messages[0].wparam, 65u);
  EXPECT_EQ(recorded_messages[0].lparam, 0x001E0001);  // repeat 1, scan code 0x1E
  EXPECT_TRUE(platform.window.key_down('A'));

  recorded_messages.clear();
  platform.window.begin_frame(3);
  ASSERT_EQ(recorded_messages.size(), 3u);
  EXPECT_EQ(recorded_messages[0].msg, WM_KEYUP);
  // A key release sets bits 30 (the key was down before) and 31 (it is going up) on top of the
  // press value: 0x001E0001 + 0xC0000000. The unsigned literal keeps a 64-bit lparam from being
  // sign-extended.
  EXPECT_EQ(recorded_messages[0].lparam, static_cast<intptr_t>(0xC01E0001u));
  EXPECT_EQ(recorded_messages[1].msg, WM_SYSKEYDOWN) << "Alt comes as a system key";
  EXPECT_EQ(recorded_messages[1].wparam, static_cast<uintptr_t>(VK_MENU));
  // Bit 29 says that Alt is held, 0x38 is the scan code of Alt and the low word is a repeat count
  // of 1.
  EXPECT_EQ(recorded_messages[1].lparam, 0x20380001);
  EXPECT_EQ(recorded_messages[2].msg, WM_SYSKEYDOWN);
  EXPECT_EQ(recorded_messages[2].wparam, static_cast<uintptr_t>(VK_F10));
  uint8_t keys[256];
  platform.window.keyboard_state(keys);
  EXPECT_EQ(keys['A'], 0);
  // A held key has the high bit of its byte set; 'A' was released in this same frame and reads 0.
  EXPECT_EQ(keys[VK_MENU], 0x80);
  EXPECT_EQ(keys[VK_LMENU], 0x80) << "the generic Alt stands for the left one";
  EXPECT_TRUE(platform.window.is_active(window)) << "Alt and F10 open nothing";

  recorded_messages.clear();
  platform.window.begin_frame(4);
  ASSERT_EQ(recorded_messages.size(), 3u);
  EXPECT_EQ(recorded_messages[0].msg, WM_MOUSEMOVE);
  EXPECT_EQ(recorded_messages[0].lparam, make_lparam(10, 20));
  EXPECT_EQ(recorded_messages[1].msg, WM_LBUTTONDOWN);
  // The button mask in wparam already includes the button that this message reports as pressed.
  EXPECT_EQ(recorded_messages[1].wparam, static_cast<uintptr_t>(MK_LBUTTON));
  // Button lines in the file carry no position, so the message uses the one left by the last mouse
  // event.
  EXPECT_EQ(recorded_messages[1].lparam, make_lparam(10, 20));
  EXPECT_EQ(recorded_messages[2].msg, WM_MOUSEWHEEL);
  // The wheel delta is the signed high word of wparam. The cast to 16 bits restores the sign,
  // which would otherwise read as 65416.
  EXPECT_EQ(static_cast<int16_t>(recorded_messages[2].wparam >> 16), -120);
  EXPECT_EQ(recorded_messages[2].wparam & 0xFFFF, static_cast<uintptr_t>(MK_LBUTTON));
  // The client origin (240, 200) plus the mouse position (10, 20) gives (250, 220). The button
  // message above holds client coordinates instead.
  EXPECT_EQ(recorded_messages[2].lparam, make_lparam(250, 220)) << "the wheel carries screen coordinates";
  int cx, cy;
  platform.window.cursor_position(&cx, &cy);
  EXPECT_EQ(cx, 250);
  EXPECT_EQ(cy, 220);
  // The conversion happens in place and must undo the offset: (250, 220) goes back to (10, 20).
  platform.window.screen_to_client(window, &cx, &cy);
  EXPECT_EQ(cx, 10);
  EXPECT_EQ(cy, 20);
  EXPECT_TRUE(platform.window.key_down(VK_LBUTTON));

  recorded_messages.clear();
  platform.window.begin_frame(5);
  ASSERT_EQ(recorded_messages.size(), 3u);
  EXPECT_EQ(recorded_messages[0].msg, WM_LBUTTONUP);
  EXPECT_EQ(recorded_messages[1].msg, WM_DROPFILES);
  uintptr_t drop = recorded_messages[1].wparam;
  // An index of -1 asks for the number of files; any other index returns the length of that name,
  // 10 for "/tmp/b.png", or -1 past the last file.
  EXPECT_EQ(platform.window.dropped_file(drop, -1, nullptr, 0), 2);
  char name[261];
  EXPECT_EQ(platform.window.dropped_file(drop, 1, name, sizeof name), 10);
  EXPECT_STREQ(name, "/tmp/b.png");
  EXPECT_EQ(platform.window.dropped_file(drop, 2, name, sizeof name), -1);
  // Names must be fetched before this call: it releases the drop, and the handle then reports no
  // files.
  platform.window.drop_finish(drop);
  EXPECT_EQ(platform.window.dropped_file(drop, -1, nullptr, 0), 0);
  EXPECT_EQ(recorded_messages[2].msg, WM_COMMAND);
  EXPECT_EQ(recorded_messages[2].wparam, 42u);

  recorded_messages.clear();
  platform.window.begin_frame(6);
  // Losing the focus arrives in a fixed order: the window is deactivated, then the application,
  // then the keyboard focus goes.
  ASSERT_EQ(recorded_messages.size(), 3u);
  EXPECT_EQ(recorded_messages[0].msg, WM_ACTIVATE);
  EXPECT_EQ(recorded_messages[0].wparam, static_cast<uintptr_t>(WA_INACTIVE));
  EXPECT_EQ(recorded_messages[1].msg, WM_ACTIVATEAPP);
  EXPECT_EQ(recorded_messages[1].wparam, 0u);
  EXPECT_EQ(recorded_messages[2].msg, WM_KILLFOCUS);
  EXPECT_FALSE(platform.window.is_active(window));

  // The close box is SC_CLOSE; its default handling closes and destroys the window.
  recorded_messages.clear();
  // The window lost the focus in frame 6, and the close event still reaches it: it is addressed by
  // slot, not by activation.
  platform.window.begin_frame(7);
  ASSERT_EQ(recorded_messages.size(), 3u);
  EXPECT_EQ(recorded_messages[0].msg, WM_SYSCOMMAND);
  EXPECT_EQ(recorded_messages[0].wparam, static_cast<uintptr_t>(SC_CLOSE));
  EXPECT_EQ(recorded_messages[1].msg, WM_CLOSE);
  EXPECT_EQ(recorded_messages[2].msg, WM_DESTROY);
  EXPECT_EQ(platform.window.user_data(window), 0) << "the window is gone";
}

// Minimise, restore and maximise go through the default handling of system commands, while resize
// changes the client size directly.
TEST(HeadlessInput, TheFrameBoxesAreSystemCommands) {
  ScratchFolder scratch;
  scratch.write("input.txt", "1 minimise\n2 restore\n3 maximise\n4 resize 100 50\n");
  PlatformOptions options;
  std::string input = scratch / "input.txt";
  options.input_file = input.c_str();
  HeadlessPlatform headless(options);
  ASSERT_EQ(headless.started, 0);
  int window = open_recording_window(0, 320, 200);
  recorded_messages.clear();
  platform.window.begin_frame(1);
  // Minimising also takes the activation away, which sends messages of its own, so the command is
  // picked out by kind instead of by an exact count.
  ASSERT_FALSE(messages_of(WM_SYSCOMMAND).empty());
  EXPECT_EQ(messages_of(WM_SYSCOMMAND)[0].wparam, static_cast<uintptr_t>(SC_MINIMIZE));
  EXPECT_TRUE(platform.window.is_minimised(window)) << "the default handling minimises";
  EXPECT_FALSE(platform.window.is_active(window));
  platform.window.begin_frame(2);
  EXPECT_FALSE(platform.window.is_minimised(window));
  // Restoring also gives back the activation that minimising took away.
  EXPECT_TRUE(platform.window.is_active(window));
  recorded_messages.clear();
  platform.window.begin_frame(3);
  ASSERT_EQ(recorded_messages.size(), 1u) << "the maximise box does nothing by default";
  EXPECT_EQ(recorded_messages[0].wparam, static_cast<uintptr_t>(SC_MAXIMIZE));
  recorded_messages.clear();
  platform.window.begin_frame(4);
  // A resize sends WM_SIZE alone, with the new client size packed as width 100 and height 50, and
  // no system command.
  ASSERT_EQ(recorded_messages.size(), 1u);
  EXPECT_EQ(recorded_messages[0].msg, WM_SIZE);
  EXPECT_EQ(recorded_messages[0].lparam, make_lparam(100, 50));
}

// A window procedure that swallows the close box, as close mode 0 does, and ends with the quit.
intptr_t swallowing_proc(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  recorded_messages.push_back({window, msg, wparam, lparam});
  // Windows uses the low four bits of this wparam internally, so they are masked off before
  // comparing. Returning here skips the default handling, which would turn the command into
  // WM_CLOSE.
  if (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) return 0;
  // Without this the pump would not learn that the program is to end: destroying the window does
  // not post the quit here, the procedure does.
  if (msg == WM_DESTROY) platform.window.post_quit(0);
  return platform.window.default_proc(window, msg, wparam, lparam);
}

// pump_one returns 1 when it took a posted message, 0 for the quit and 2 when nothing is waiting.
TEST(HeadlessInput, PumpHandsOutPostedMessagesThenTheQuit) {
  HeadlessPlatform headless;
  PlatformWindowDesc desc{};
  desc.width = 64;
  desc.height = 48;
  desc.x = desc.y = PLATFORM_CENTRED;
  desc.proc = swallowing_proc;
  desc.user_data = 0;
  int window = platform.window.create(&desc);
  ASSERT_GT(window, 0);
  EXPECT_EQ(platform.window.pump_one(), 2) << "nothing waiting";
  platform.window.post_message(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(platform.window.pump_one(), 1);
  int x, y, width = 0, height;
  platform.window.get_client_rect(window, &x, &y, &width, &height);
  EXPECT_EQ(width, 64) << "the window is still there";
  EXPECT_TRUE(messages_of(WM_CLOSE).empty()) << "a swallowed close box closes nothing";
  // The default handling of this message destroys the window, whose WM_DESTROY then posts the quit
  // while the next message is still in the queue.
  platform.window.post_message(window, WM_CLOSE, 0, 0);
  platform.window.post_message(window, WM_USER, 7, 0);
  // The quit waits until the posted messages are handed out, as GetMessage does.
  EXPECT_EQ(platform.window.pump_one(), 1);
  EXPECT_EQ(messages_of(WM_DESTROY).size(), 1u);
  // The second posted message still counts as taken, although its window was destroyed by the
  // first.
  EXPECT_EQ(platform.window.pump_one(), 1);
  // The quit is reported once; the call after it finds the queue empty again.
  EXPECT_EQ(platform.window.pump_one(), 0);
  EXPECT_EQ(platform.window.pump_one(), 2);
}

}  // namespace

namespace {

// Window ids are reused as soon as a window is gone; what was posted to the old window (a second
// click on its close box, dropped files) must not reach the new one.
TEST(HeadlessInput, MessagesPostedToAClosedWindowNeverReachTheNextOneOfItsId) {
  HeadlessPlatform headless;
  ASSERT_EQ(headless.started, 0);
  int old_window = open_recording_window(1, 32, 32);
  ASSERT_GT(old_window, 0);
  // Both messages are left unpumped when the window is destroyed, so they are still waiting when
  // its id is given out again.
  platform.window.post_message(old_window, WM_SYSCOMMAND, SC_CLOSE, 0);
  platform.window.post_message(old_window, WM_USER, 1, 0);
  platform.window.destroy(old_window);
  int new_window = open_recording_window(2, 32, 32);
  // The checks below mean something only if the new window really has the old id, so the test
  // stops here otherwise.
  ASSERT_EQ(new_window, old_window) << "the id is reused";
  platform.window.post_message(new_window, WM_USER, 2, 0);
  // Opening the windows has recorded messages too; clearing leaves only what the pump delivers.
  recorded_messages.clear();
  while (platform.window.pump_one() == 1) {
  }
  EXPECT_TRUE(messages_of(WM_SYSCOMMAND).empty());
  std::vector<RecordedMessage> users = messages_of(WM_USER);
  ASSERT_EQ(users.size(), 1u);
  // The old window was sent 1 and the new one 2, so the value tells whose message arrived.
  EXPECT_EQ(users[0].wparam, 2u) << "only what was posted to the new window";
  // Had the old close command reached the new window, the default handling would have destroyed it
  // and its user data would read 0.
  EXPECT_GT(platform.window.user_data(new_window), 0);
}

}  // namespace

namespace {

// Closing or hiding the window the user works in hands the focus back to the one active before it, as
// the window system does; otherwise every key would read as up until the user clicked a window.
TEST(HeadlessInput, ClosingTheActiveWindowActivatesThePreviousOne) {
  HeadlessPlatform headless;
  ASSERT_EQ(headless.started, 0);
  int main_window = open_recording_window(0, 32, 32);
  int other = open_recording_window(1, 32, 32);
  int sub_window = open_recording_window(2, 32, 32);
  // This window is not the active one, so hiding it leaves the activation with the third window.
  // It only takes it out of the candidates for later.
  platform.window.show(other, SW_HIDE);
  ASSERT_TRUE(platform.window.is_active(sub_window));
  recorded_messages.clear();
  platform.window.destroy(sub_window);
  EXPECT_TRUE(platform.window.is_active(main_window)) << "not the hidden one, though it was active later";
  EXPECT_EQ(platform.window.active_window(), main_window);
  std::vector<RecordedMessage> activations = messages_of(WM_ACTIVATE);
  // There are exactly two messages, the loss before the gain, so the hidden window was not
  // activated even for a moment.
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_EQ(activations[0].window, sub_window);
  EXPECT_EQ(activations[0].wparam, static_cast<uintptr_t>(WA_INACTIVE));
  EXPECT_EQ(activations[1].window, main_window);
  EXPECT_EQ(activations[1].wparam, static_cast<uintptr_t>(WA_ACTIVE));

  // Hiding works the same way, and the application as a whole stays active.
  int dialog_window = open_recording_window(3, 32, 32);
  ASSERT_TRUE(platform.window.is_active(dialog_window));
  recorded_messages.clear();
  platform.window.show(dialog_window, SW_HIDE);
  EXPECT_TRUE(platform.window.is_active(main_window));
  EXPECT_FALSE(platform.window.is_active(dialog_window));
  // The focus only moved between windows of the same application, so no message about the
  // application itself may appear.
  EXPECT_TRUE(messages_of(WM_ACTIVATEAPP).empty());
}

}  // namespace
