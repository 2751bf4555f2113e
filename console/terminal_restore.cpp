// Apart from the screen code: term.h defines macros (clear_screen, lines,
// columns) that clash with ordinary names.
#include "terminal_restore.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <iterator>

#include <termios.h>
#include <unistd.h>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

// Signals that end the process by default and can be caught, but the three
// the console ends through its flag. The four faults come back by
// themselves when the handler returns; the rest are raised again.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int OTHER_SIGNALS[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                 SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGABRT,
                                 SIGTRAP, SIGSYS,  SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr size_t RESTORE_BYTES = 512;

// Signal-handler state: a handler gets no argument, so what it needs lives
// here. Filled before the handlers are installed; the handlers only read it
// and clear `armed`.
struct RestoreState {
    char bytes[RESTORE_BYTES];
    size_t size;
    bool overflow;
    int fd;
    bool have_modes;
    struct termios modes;
    // 1 while the screen is on: the bytes are written at most once.
    volatile sig_atomic_t armed;
    bool installed[NSIG];
    struct sigaction previous[NSIG];
};
constinit RestoreState restore_state = {};

// tputs' output function: into the prepared bytes.
int append_byte(int ch) {
    RestoreState& st = restore_state;
    if (st.size < sizeof st.bytes) {
        st.bytes[st.size++] = static_cast<char>(ch);
    } else {
        st.overflow = true;
    }
    return ch;
}

// A capability of the loaded description, padding done as tputs does it.
void append_capability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value != nullptr && value != reinterpret_cast<const char*>(-1)) {
        tputs(value, 1, append_byte);
    }
}

bool is_fault(int sig) {
    for (const int f : FAULT_SIGNALS) {
        if (f == sig) {
            return true;
        }
    }
    return false;
}

template <typename Fn> void for_each_signal(Fn fn) {
    for (const int sig : FAULT_SIGNALS) {
        fn(sig);
    }
    for (const int sig : OTHER_SIGNALS) {
        fn(sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        fn(sig);
    }
}

// Only async-signal-safe calls from here on.
void put_terminal_back() {
    RestoreState& st = restore_state;
    if (st.armed == 0) {
        return;
    }
    st.armed = 0;
    size_t done = 0;
    while (done < st.size) {
        const ssize_t n = write(st.fd, st.bytes + done, st.size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (st.have_modes) {
        tcsetattr(st.fd, TCSANOW, &st.modes);
    }
}

extern "C" void restore_terminal_and_end(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    put_terminal_back();
    sigaction(sig, &restore_state.previous[sig], nullptr);
    // A fault sent by the kernel recurs when the handler returns and reaches
    // the previous handler with its own details; any other signal is sent
    // again, and arrives there once this handler has returned.
    if (!(is_fault(sig) && info != nullptr && info->si_code > 0)) {
        raise(sig);
    }
    errno = saved_errno;
}

} // namespace

void save_terminal_modes(int fd) {
    RestoreState& st = restore_state;
    st.fd = fd;
    st.have_modes = tcgetattr(fd, &st.modes) == 0;
}

void start_restore_on_signals(int rows) {
    RestoreState& st = restore_state;
    st.size = 0;
    st.overflow = false;
    append_capability("sgr0");
    append_capability("op");
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (cup != nullptr && cup != reinterpret_cast<const char*>(-1) && rows > 0) {
        const char* to_bottom = tiparm(cup, rows - 1, 0);
        if (to_bottom != nullptr) {
            tputs(to_bottom, 1, append_byte);
        }
    }
    append_capability("cnorm");
    append_capability("rmkx");
    append_capability("rmcup");
    if (st.overflow) {
        // A part of a sequence could leave the terminal worse than nothing.
        st.size = 0;
    }
    st.armed = 1;

    struct sigaction sa {};
    sa.sa_sigaction = restore_terminal_and_end;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // Nothing else ends the process half-way through the restoring.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&sa.sa_mask, sig);
    }
    for_each_signal([&](int sig) { sigaddset(&sa.sa_mask, sig); });
    for_each_signal([&](int sig) {
        struct sigaction old {};
        if (st.installed[sig] || sigaction(sig, nullptr, &old) != 0 ||
            ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN)) {
            return;
        }
        st.previous[sig] = old;
        st.installed[sig] = sigaction(sig, &sa, nullptr) == 0;
    });
}

void stop_restore_on_signals() {
    RestoreState& st = restore_state;
    st.armed = 0;
    for_each_signal([&](int sig) {
        if (st.installed[sig]) {
            sigaction(sig, &st.previous[sig], nullptr);
            st.installed[sig] = false;
        }
    });
}
