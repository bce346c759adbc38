// The developer link, engine side: an unpackaged game starts the script compiler of its game folder
// (system/ZSCom/ZSCom, a copy of or link to zsc) with the argument "zs", and receives the freshly
// compiled files and the project folder through two named shared-memory blocks. The files are handed to
// the file access layer (add_link_file), which serves them before anything on disk.
//
// Called once by start-up (main thread) when the game is not packaged.
#pragma once

// 0: start-up continues (project_folder set and made the current folder); 1: start-up ends quietly
// (compiler missing -> licence notice, compiler not started, ended early, or the compile failed);
// -1: start-up ends after a message (a shared block could not be made).
[[nodiscard]] int run_developer_link();
