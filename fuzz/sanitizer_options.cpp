// Built into every fuzz target. The engine libraries are compiled with recoverable
// UndefinedBehaviorSanitizer checks (the root CMakeLists.txt adds no -fno-sanitize-recover for
// them), and libFuzzer only sees a failure that stops the process; these defaults make every
// report stop it, whatever the environment sets.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
