// The zepra program: runs the game in a folder (or the game appended to this program).
int engine_main(int argc, char** argv);

int main(int argc, char** argv) { return engine_main(argc, argv); }
