// Start-up of the real program with 200 showing notes: how long from the process start until
// every note window is on the screen, and how much memory the program holds then.
//
// The benchmark writes a data folder through the program's own note store: 200 notes made from
// the installation's first template, marked showing, each with a 2 KiB rich text and its own
// place on a 1920x1080 screen. It starts Xvfb, and for each run a fresh copy of that folder and
// the program on it, and watches the X server: every window the program creates and maps at the
// top level is reported to a client that selects SubstructureNotify on the root window, so the
// times come from the map events themselves (read as they arrive, well under a millisecond
// late), not from polling. A note window is a mapped top-level window of the program's process
// (_NET_WM_PID) whose window type is a utility (tool) window. When all are mapped the resident
// set (VmRSS) is read from /proc, and again a second later, once the windows have painted.
//
// The phases printed with the figures are what the X server saw, so they need no change to the
// program: until its first window (the process starts, Qt connects to the display, the tables
// are not open yet), until the first note is mapped (the controller's 250 ms start timer, the
// tables opened, the first note built) and from the first note to the last (the other 199).
//
// Usage: qx_startup_bench [--runs N] [--notes N] [--program PATH] [--data FOLDER] [--keep]
//                          [--screenshot PNG]
// --screenshot saves the screen of the first run once the notes have painted (ImageMagick's
// import); --keep leaves the scratch folder with the data folders and the program's output.
// Prints the figures of each run and their medians against the targets (1 s, 100 MiB); the exit
// status says only whether the measurement could be made.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDate>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_start.h"
#include "app/store/note_store.h"
#include "app/store/record_values.h"
#include "dataset/qx_cdataset.h"
#include "dataset/qx_dbf.h"
#include "engine/error.h"
#include "engine/workarea.h"
#include "ui/services/data_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr double kTargetSeconds = 1.0;
constexpr double kTargetMiB = 100.0;
// How long a run may take before it counts as failed.
constexpr auto kRunLimit = std::chrono::seconds(60);

struct Options {
    int runs = 5;
    int notes = 200;
    std::string program = QX_PROGRAM;
    std::string data = QX_DATA_DIR;
    bool keep = false;
    std::string screenshot;
};

// Xvfb once it runs, so that a failure does not leave it behind.
pid_t xvfbPid = -1;

[[noreturn]] void die(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "qx_startup_bench: %s\n", what.c_str());
    if (xvfbPid > 0) {
        kill(xvfbPid, SIGTERM);
        waitpid(xvfbPid, nullptr, 0);
    }
    std::exit(1);
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// --- the data folder ----------------------------------------------------------------------------

// A rich text of exactly `size` bytes, as the program's editor would store it: a font and a
// colour table, a bold heading, then paragraphs of plain, italic and coloured words.
std::string noteRtf(int number, std::size_t size) {
    std::string head =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}"
        "{\\colortbl ;\\red0\\green0\\blue128;\\red128\\green0\\blue0;}\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs20\\b Note " +
        std::to_string(number) + "\\b0\\par\n\\pard ";
    static const char* const kWords[] = {"call",  "the",    "garage", "about", "tyres",  "before",
                                         "noon",  "and",    "ask",    "for",   "a",      "quote",
                                         "buy",   "stamps", "return", "books", "friday", "meeting"};
    const std::string tail = "\\par\n}\n";
    std::string body;
    for (int w = 0; head.size() + body.size() + tail.size() < size; ++w) {
        const std::string word = kWords[(w * 7 + number) % std::size(kWords)];
        if (w % 23 == 11) body += "\\i " + word + "\\i0 ";
        else if (w % 31 == 17) body += "\\cf1 " + word + "\\cf0 ";
        else if (w % 12 == 11) body += word + "\\par\n";
        else body += word + ' ';
    }
    if (head.size() + tail.size() + 64 > size) die("a note text of " + std::to_string(size) + " bytes is too short");
    std::string rtf = head + body;
    // Cut back to whole words or controls so that the text ends exactly at `size`.
    while (rtf.size() + tail.size() > size) {
        const std::size_t cut = rtf.find_last_of(" \n", rtf.size() - 2);
        if (cut == std::string::npos || cut <= head.size()) break;
        rtf.resize(cut + 1);
    }
    rtf.append(size - tail.size() - rtf.size(), ' ');
    return rtf + tail;
}

// The notes table of `folder` with `count` showing notes from template 1, spread over the
// screen in a grid (they overlap, as notes on a busy desktop do).
void writeNotes(const std::string& folder, int count) {
    using namespace qx;
    app::StartEngine(QLocale(QLocale::English, QLocale::UnitedStates));
    DisableErrorReporting();
    TQxDbf defaults;
    TQxDbf notes;
    app::ConfigureNoteTable(defaults, app::NoteTable::Defaults, folder);
    app::ConfigureNoteTable(notes, app::NoteTable::Notes, folder);
    defaults.open();
    notes.open();
    if (!defaults.active() || !notes.active()) die("the note tables could not be opened: " + ErrorMessage());
    defaults.SetIndexTo("");
    notes.SetIndexTo("");
    defaults.Go(1);
    const int width = static_cast<int>(defaults.GetLongField("WIDTH"));
    const int height = static_cast<int>(defaults.GetLongField("HEIGHT"));
    const int columns = 20;
    const int rows = (count + columns - 1) / columns;
    const int stepX = (kScreenWidth - width) / std::max(columns - 1, 1);
    const int stepY = (kScreenHeight - height) / std::max(rows - 1, 1);
    const std::string today = app::DateToFieldText(QDate::currentDate());
    for (int i = 0; i < count; ++i) {
        app::CopyNoteRecord(defaults, notes);
        notes.SetLongField("LEFT", (i % columns) * stepX);
        notes.SetLongField("TOP", (i / columns) * stepY);
        notes.SetCField("SHOWING", "Y");
        notes.SetCField("NOTEBOARD", "1");
        notes.SetCField("DESC", "Note " + std::to_string(i + 1));
        notes.SetDField("DATECREATE", today);
        notes.SetLongField("HANDLE", 0);
        app::WriteMemo(notes, noteRtf(i + 1, 2048));
        if (!app::AppendLocked(notes)) die("note " + std::to_string(i + 1) + " could not be appended");
        if (EngineErrorCode() != 0) die("writing note " + std::to_string(i + 1) + ": " + ErrorMessage());
    }
    notes.close();
    defaults.close();
    ResetEngine();
}

// --- processes ----------------------------------------------------------------------------------

// Starts argv with exactly the environment `env`, its input from /dev/null and its output into
// `logFile`. Descriptors not marked close-on-exec are inherited (Xvfb's -displayfd needs that).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) die("cannot start " + argv[0] + ": " + std::strerror(err));
    return pid;
}

bool running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// The environment of the program: ours without what would bring a desktop session's tray, theme
// or bus in, plus the display, the data folder and a runtime folder of the run's own (the
// program allows one copy per runtime folder).
std::vector<std::string> programEnvironment(const std::string& display, const std::string& home,
                                            const std::string& runtime) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "TACKVELLE_HOME" ||
            name == "XDG_RUNTIME_DIR" || name == "DBUS_SESSION_BUS_ADDRESS" ||
            name.rfind("QT_QPA_", 0) == 0 || name == "XDG_CURRENT_DESKTOP")
            continue;
        env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("TACKVELLE_HOME=" + home);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

// Memory figures of /proc/PID/status in KiB, by name (VmRSS, VmHWM, RssAnon, RssFile, RssShmem).
std::map<std::string, long> memoryOf(pid_t pid) {
    std::map<std::string, long> out;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        if (name == "VmRSS" || name == "VmHWM" || name == "RssAnon" || name == "RssFile" ||
            name == "RssShmem")
            out[name] = std::strtol(line.c_str() + colon + 1, nullptr, 10);
    }
    return out;
}

// CPU time (user + system) a process has used so far, in ms: on a machine busy with other work
// the wall-clock figures grow, this much less.
double cpuMsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks; the fields after it are counted from its end.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// --- the X server -------------------------------------------------------------------------------

struct Xvfb {
    pid_t pid = -1;
    std::string display;
};

Xvfb startXvfb(const std::string& logFile) {
    int fds[2];
    if (pipe(fds) != 0) die("pipe failed");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    Xvfb x;
    x.pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                   std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                   "-nolisten", "tcp"},
                  {"PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")},
                  logFile);
    close(fds[1]);
    xvfbPid = x.pid;
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (number.find('\n') == std::string::npos && Clock::now() < end) {
        if (poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        if (!running(x.pid)) break;
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        die("Xvfb did not start (see " + logFile + ")");
    }
    x.display = ":" + number.substr(0, number.find('\n'));
    return x;
}

class Watcher {
public:
    explicit Watcher(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) die("cannot connect to " + display);
        // The programs started later must not hold on to this connection.
        fcntl(xcb_get_file_descriptor(connection_), F_SETFD, FD_CLOEXEC);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        pidAtom_ = atom("_NET_WM_PID");
        typeAtom_ = atom("_NET_WM_WINDOW_TYPE");
        utilityAtom_ = atom("_NET_WM_WINDOW_TYPE_UTILITY");
        xcb_flush(connection_);
    }
    ~Watcher() { xcb_disconnect(connection_); }

    struct Result {
        std::optional<Clock::time_point> firstWindow;
        std::vector<Clock::time_point> noteMaps;
        int otherMaps = 0;
        bool programEnded = false;
        bool timedOut = false;
    };

    // Follows the windows of process `pid` from `start` until `notes` note windows are mapped.
    Result watch(pid_t pid, Clock::time_point start, int notes) {
        Result r;
        struct Pending {
            xcb_window_t window;
            Clock::time_point at;
            xcb_get_property_cookie_t pid;
            xcb_get_property_cookie_t type;
        };
        const int fd = xcb_get_file_descriptor(connection_);
        while (static_cast<int>(r.noteMaps.size()) < notes) {
            if (Clock::now() - start > kRunLimit) {
                r.timedOut = true;
                break;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                if (!running(pid)) {
                    r.programEnded = true;
                    break;
                }
                continue;
            }
            // Every event waiting is stamped as it is read; the property requests for the mapped
            // windows go out together and are answered after.
            std::vector<Pending> pending;
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const Clock::time_point now = Clock::now();
                switch (event->response_type & 0x7f) {
                    case XCB_CREATE_NOTIFY: {
                        const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
                        if (e->parent == root_ && !r.firstWindow) r.firstWindow = now;
                        break;
                    }
                    case XCB_MAP_NOTIFY: {
                        const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
                        if (e->event != root_ || e->override_redirect) break;
                        pending.push_back(
                            {e->window, now,
                             xcb_get_property(connection_, 0, e->window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
                             xcb_get_property(connection_, 0, e->window, typeAtom_, XCB_ATOM_ATOM, 0, 1)});
                        break;
                    }
                    default:
                        break;
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) die("the connection to the X server broke");
            for (const Pending& m : pending) {
                const bool ours = cardinal(m.pid) == static_cast<uint32_t>(pid);
                const bool tool = cardinal(m.type) == utilityAtom_;
                if (ours && tool) r.noteMaps.push_back(m.at);
                else if (ours) ++r.otherMaps;
            }
        }
        return r;
    }

    // Lets the events of a run that ended (its windows destroyed) pass.
    void drain(std::chrono::milliseconds time) {
        const auto end = Clock::now() + time;
        const int fd = xcb_get_file_descriptor(connection_);
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 20);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
        }
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        if (!reply) die(std::string("cannot intern ") + name);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }
    // The first 32-bit value of a property, 0 when it is missing.
    uint32_t cardinal(xcb_get_property_cookie_t cookie) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        uint32_t value = 0;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&value, xcb_get_property_value(reply), 4);
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0;
    xcb_atom_t typeAtom_ = 0;
    xcb_atom_t utilityAtom_ = 0;
};

// --- one run ------------------------------------------------------------------------------------

struct Run {
    double toFirstWindow = 0;  // ms from the process start
    double toFirstNote = 0;
    double toAllNotes = 0;
    double rssMiB = 0;         // when all are mapped
    double settledRssMiB = 0;  // a second later
    double peakMiB = 0;
    double anonMiB = 0, fileMiB = 0, shmemMiB = 0;
    double cpuMs = 0;   // the program's CPU time when all are mapped
    double xCpuMs = 0;  // the X server's in the same span
};

Run runOnce(const Options& o, Watcher& watcher, const std::string& display, pid_t xserver,
            const fs::path& base, const fs::path& prepared, int number) {
    const fs::path home = base / ("run" + std::to_string(number));
    const fs::path runtime = base / ("runtime" + std::to_string(number));
    fs::copy(prepared, home, fs::copy_options::recursive);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string log = (base / ("program" + std::to_string(number) + ".log")).string();

    watcher.drain(std::chrono::milliseconds(50));
    const double xStart = cpuMsOf(xserver);
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn({o.program}, programEnvironment(display, home.string(), runtime.string()), log);
    const Watcher::Result seen = watcher.watch(pid, start, o.notes);
    const auto memory = memoryOf(pid);
    Run r;
    r.cpuMs = cpuMsOf(pid);
    r.xCpuMs = cpuMsOf(xserver) - xStart;
    if (seen.programEnded || seen.timedOut || !seen.firstWindow) {
        stop(pid);
        die("run " + std::to_string(number) + ": " +
            (seen.programEnded ? "the program ended" : "timed out") + " after " +
            std::to_string(seen.noteMaps.size()) + " of " + std::to_string(o.notes) +
            " note windows (see " + log + ")");
    }
    r.toFirstWindow = ms(*seen.firstWindow - start);
    r.toFirstNote = ms(seen.noteMaps.front() - start);
    r.toAllNotes = ms(seen.noteMaps.back() - start);
    r.rssMiB = memory.count("VmRSS") ? memory.at("VmRSS") / 1024.0 : 0;
    // The windows paint after they are mapped; the memory a second later is what stays.
    watcher.drain(std::chrono::milliseconds(1000));
    const auto settled = memoryOf(pid);
    const auto kib = [&settled](const char* name) {
        return settled.count(name) ? settled.at(name) / 1024.0 : 0.0;
    };
    r.settledRssMiB = kib("VmRSS");
    if (number == 1 && !o.screenshot.empty()) {
        const pid_t shot = spawn({"import", "-display", display, "-window", "root", o.screenshot},
                                 {"PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")}, log);
        int status = 0;
        waitpid(shot, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the screenshot failed (see " + log + ")");
    }
    r.peakMiB = kib("VmHWM");
    r.anonMiB = kib("RssAnon");
    r.fileMiB = kib("RssFile");
    r.shmemMiB = kib("RssShmem");
    stop(pid);
    if (!o.keep) fs::remove_all(home);
    return r;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) die(a + " needs a value");
            return argv[++i];
        };
        if (a == "--runs") o.runs = std::max(1, std::stoi(value()));
        else if (a == "--notes") o.notes = std::max(1, std::stoi(value()));
        else if (a == "--program") o.program = value();
        else if (a == "--data") o.data = value();
        else if (a == "--keep") o.keep = true;
        else if (a == "--screenshot") o.screenshot = value();
        else die("unknown option " + a +
                 " (usage: qx_startup_bench [--runs N] [--notes N] [--program PATH] [--data FOLDER] [--keep] [--screenshot PNG])");
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (!fs::exists(o.program)) die("no program at " + o.program);
    char pattern[] = "/tmp/tackvelle-startup-XXXXXX";
    if (!mkdtemp(pattern)) die("cannot make a scratch folder");
    const fs::path base = pattern;

    // The prepared data folder: the installation's files, then the notes.
    const fs::path prepared = base / "prepared";
    fs::create_directories(prepared);
    qx::ui::InstallDataFiles(QString::fromStdString(o.data), QString::fromStdString(prepared.string()));
    if (!fs::exists(prepared / "defaults.dbf")) die("no defaults.dbf in " + o.data);
    const Clock::time_point writing = Clock::now();
    writeNotes(prepared.string() + "/", o.notes);
    std::printf("qx_startup_bench: %d notes with 2 KiB rich text written in %.0f ms (%s)\n", o.notes,
                ms(Clock::now() - writing), prepared.c_str());

    const Xvfb x = startXvfb((base / "xvfb.log").string());
    std::vector<Run> runs;
    {
        Watcher watcher(x.display);
        std::printf("program: %s\nscreen: Xvfb %s, %dx%d, no window manager, no tray\n\n",
                    o.program.c_str(), x.display.c_str(), kScreenWidth, kScreenHeight);
        std::printf("%-4s %12s %12s %12s %10s %10s %10s %10s %10s\n", "run", "1st window", "1st note",
                    "all notes", "RSS", "RSS +1 s", "peak", "CPU", "X CPU");
        for (int i = 1; i <= o.runs; ++i) {
            const Run r = runOnce(o, watcher, x.display, x.pid, base, prepared, i);
            std::printf("%-4d %9.1f ms %9.1f ms %9.1f ms %6.1f MiB %6.1f MiB %6.1f MiB %7.0f ms %7.0f ms\n", i,
                        r.toFirstWindow, r.toFirstNote, r.toAllNotes, r.rssMiB, r.settledRssMiB,
                        r.peakMiB, r.cpuMs, r.xCpuMs);
            std::fflush(stdout);
            runs.push_back(r);
        }
    }
    stop(x.pid);
    xvfbPid = -1;

    const auto med = [&runs](double Run::*field) {
        std::vector<double> v;
        for (const Run& r : runs) v.push_back(r.*field);
        return median(v);
    };
    const double first = med(&Run::toFirstWindow);
    const double firstNote = med(&Run::toFirstNote);
    const double all = med(&Run::toAllNotes);
    const double rss = std::max(med(&Run::rssMiB), med(&Run::settledRssMiB));
    std::printf("\nmedian of %zu runs:\n", runs.size());
    std::printf("  all %d note windows mapped  %7.1f ms   target <= %.0f ms: %s\n", o.notes, all,
                kTargetSeconds * 1000, all <= kTargetSeconds * 1000 ? "met" : "MISSED");
    std::printf("  resident memory             %7.1f MiB  target <= %.0f MiB: %s\n", rss, kTargetMiB,
                rss <= kTargetMiB ? "met" : "MISSED");
    std::printf("    (anonymous %.1f, files %.1f, shared memory %.1f MiB a second after)\n",
                med(&Run::anonMiB), med(&Run::fileMiB), med(&Run::shmemMiB));
    // On a busy machine the wall clock waits for other work; the CPU times do not.
    std::printf("  CPU time until all were mapped: program %.0f ms, X server %.0f ms\n",
                med(&Run::cpuMs), med(&Run::xCpuMs));
    const std::pair<const char*, double> phases[] = {
        {"process start to its first X window", first},
        {"first X window to the first note mapped", firstNote - first},
        {"first note to the last note mapped", all - firstNote},
    };
    std::printf("  phases:\n");
    for (const auto& [name, time] : phases) std::printf("    %-42s %7.1f ms\n", name, time);
    std::printf("    per note after the first                   %7.2f ms\n",
                o.notes > 1 ? (all - firstNote) / (o.notes - 1) : 0.0);
    if (all > kTargetSeconds * 1000) {
        const auto slowest = std::max_element(std::begin(phases), std::end(phases),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        std::printf("  slowest part: %s, %.0f ms of %.0f\n", slowest->first, slowest->second, all);
    }
    if (!o.keep) fs::remove_all(base);
    else std::printf("kept %s\n", base.c_str());
    return 0;
}
