// Control flow: condition blocks, counted loops, jumps, calls and returns, label_exists, wait and quit.
// Handlers of the dispatch table (bound by bind_handlers); each works on the current thread.
#pragma once

int if_command();
int if_else_command();
int if_skip_command();
int if_leave_command();
int if_again_command();
int if_end_command();
int loop_command();
int loop_end_command();
int loop_break_command();
int loop_continue_command();
int jump_command();
int call_command();
int return_command();
int label_exists_command();
int wait_command();
int quit_command();

// Moves the current thread to a label: depths from the label plus those saved by the innermost open
// call, pc to the label's instruction, switching script when needed. 0 or -1 after an error.
[[nodiscard]] int go_to_label(int label_index);
