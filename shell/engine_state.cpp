// The process-wide records of the engine (declared in engine_state.h).
#include "shell/engine_state.h"

EngineState engine;
std::mutex engine_lock;
