// vondrel-sim: the simulated instrument. It opens a pseudo-terminal, links
// it where the program looks for a COM port (--link <folder>/ports/COM4),
// prints a ready line and answers the program's frames until it is stopped
// (SIGTERM, SIGINT, or "quit" on the control socket).
//
// Run-time control: with --control PATH it listens on a UNIX stream socket;
// each line is one command and gets one line back ("ok ..." or "error ...").
// See Usage() for the commands. "vondrel-sim --control PATH --send LINE"
// is the client: it sends the line to a running simulator, prints the answer
// and exits (0 for "ok ...", 1 for "error ...", 2 when it cannot ask).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "sim/Instrument.h"

using namespace vondrel;
using namespace vondrel::sim;

namespace {

// Set only by OnSignal and read at the top of each pass of Run. The volatile sig_atomic_t type
// lets the handler's write be seen by the loop. A signal also interrupts poll with EINTR, so the
// loop notices the stop at once rather than after its timeout.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Printed for --help, and appended to every argument error in main.
const char* Usage() {
    return "usage: vondrel-sim --link PATH [options]\n"
           "       vondrel-sim --control PATH --send LINE [--send LINE ...]\n"
           "  --link PATH          make PATH a symlink to the pseudo-terminal (e.g. <folder>/ports/COM4);\n"
           "                       its folder must exist\n"
           "  --control PATH       UNIX socket for run-time commands\n"
           "  --log PATH           log every frame received (- for standard error)\n"
           "  --id N               identification number (default 42; valid 10..250)\n"
           "  --stations DIGITS    stations present, e.g. 13 (default 1234)\n"
           "  --station N=KIND     station 1..4 or all: ok, silent, short, garbage, parity[:RATE];\n"
           "                       on every block reply (in a 192-byte block a broken word has a high byte above 15)\n"
           "  --mode MODE          0x30 replies: word192, parity48 or auto (default auto)\n"
           "  --silent             answer nothing\n"
           "  --short              cut every reply to its first half\n"
           "  --wrong-echo P       probability of a wrong register echo\n"
           "  --motion MODEL       how the organisms move: organisms (default) or dips. organisms: every well's\n"
           "                       organism crosses its beam some 3 to 25 times in 500 samples, deep and long\n"
           "                       enough for every organism's counting method; the wells of one plate column\n"
           "                       (32 channels apart) share a rate and a slow cycle of rest and activity, so\n"
           "                       wells, columns and windows differ. dips: the earlier model, rare short dips\n"
           "                       at the --activity probability, a few events a well and window of 500 samples\n"
           "  --activity P         dips: probability per well and sample that a dip starts (default 0.01);\n"
           "                       0 keeps every organism still in either model\n"
           "  --noise N            noise in counts (default 3)\n"
           "  --seed N             seed of the signal model (default 1)\n"
           "  --channel CH=F       scale one channel's level (0 = dead)\n"
           "  --ambient C          ambient temperature (default 22)\n"
           "  --cal-ms MS          length of the calibration progress stream (default 1500)\n"
           "  --time-scale S       shrink the simulator's delays (default $VONDREL_TIME_SCALE or 1)\n"
           "  --unplug-after N     unplug after N frames\n"
           "  --send LINE          send LINE to the simulator listening on --control, print the answer, exit\n"
           "device-operation switches (as options or with set):\n"
           "  --factory B0,..,B7   the factory calibration record (bytes 0..255)\n"
           "  --cal-stop V         the calibration progress stream ends at V without 191 (-1 off)\n"
           "  --mute-read R        register reads (0x20) of R go unanswered (-1 off)\n"
           "  --flaky-read R       successive reads of register R never agree (-1 off)\n"
           "  --no-echo ch:N|reg:N|off  a channel's or factory register's writes are never echoed\n"
           "  --raw-temperature T  temperature queries answer raw T (0..255), none or model\n"
           "  --setting CH=B|all=B set channel settings (gain * 32 + power)\n"
           "  --cut-block K:LEN|off  the K-th 0x30 reply from now (0 = next) cut to LEN bytes\n"
           "  --mute-trial once|always|off  trial settings (0x11) left unanswered\n"
           "  --no-echo-register S:R|off  writes of station S's register R are never echoed\n"
           "  --echo-ninth S:R|off  writes of station S's register R are echoed only at every ninth\n"
           "  --cal-stream B1,B2,..|off  the calibration progress bytes, then silence\n"
           "  --spoil-block K:parity|K:high|off  the K-th 0x30 reply from now gets a wrong parity bit\n"
           "                       or high byte 0x1F in its first word\n"
           "line-fault switches (as options or with set), for the frames SEL selects: all, write (register\n"
           "writes, pages 0x80..0x83) or a command byte (e.g. 0x21; decimal too); K touches only the next K such\n"
           "frames (default every one); off ends the fault:\n"
           "  --reply-twice SEL[:K]   the reply sent twice (a progress stream: the whole stream again)\n"
           "  --reply-stray SEL:N[:K] N stray bytes (1..4096) after the reply (after the progress stream)\n"
           "  --reply-late SEL:T[:K]  the reply held back T ms (1..600000, times --time-scale); later\n"
           "                          replies wait behind it\n"
           "  --reply-again SEL:T[:K] a copy of the reply sent again T ms after it (1..600000, times\n"
           "                          --time-scale), as a repeating adapter or an echo would; replies due\n"
           "                          before it go first\n"
           "  --ignore-frame SEL[:K]  the request frame lost on the line: no reply, no effect (logged\n"
           "                          \"lost on the line\")\n"
           "  --stray-byte B          the value of the stray bytes (0..255, default 0x55)\n"
           "control commands: ping | set KEY VALUE (keys as the options above) | get frames|setting CH|\n"
           "  register S R|level S CH|factory|temperature|actuator|mode|settings | unplug | replug | quit |\n"
           "  power off|on (off: no frame taken, no reply; on: the registers at their start values, the\n"
           "  actuators off, the factory record kept, the port open throughout)\n";
}

// Milliseconds since the first call, on the steady clock. Every due time in Server (queued
// replies, the next stream byte, a pending unplug) and every log timestamp is on this one clock,
// so they can be compared directly.
double NowMs() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Owns the pseudo-terminal, the symlink to its slave and the control socket with its clients, all
// in one thread driven by poll. Bytes from the master go through parser_ into frames. The
// Instrument answers each frame, and the replies wait in out_ until they are due. A reply's
// progress stream is then sent one byte per gap. Control lines are answered in between.
class Server {
public:
    // A log of "-" means standard error and an empty one means no log. If the file cannot be
    // opened, log_ stays null and Log writes nothing.
    Server(Instrument& inst, std::string link, std::string control, std::string log, long unplugAfter)
        : inst_(inst), link_(std::move(link)), control_(std::move(control)), unplug_after_(unplugAfter) {
        if (log == "-") log_ = stderr;
        else if (!log.empty()) {
            log_ = std::fopen(log.c_str(), "a");
            if (!log_) std::fprintf(stderr, "vondrel-sim: cannot open log %s: %s\n", log.c_str(), std::strerror(errno));
        }
    }
    // Unplug removes the link only if it still points at this simulator's terminal. The control
    // socket's path is removed together with its descriptor.
    ~Server() {
        Unplug();
        if (listen_fd_ >= 0) {
            close(listen_fd_);
            unlink(control_.c_str());
        }
        for (int c : clients_) close(c);
        // Standard error is left open; only a file this object opened is closed.
        if (log_ && log_ != stderr) std::fclose(log_);
    }

    // The ready line is printed only after the link and the control socket both exist, so a reader
    // of the line can use them at once. It is flushed because stdout is fully buffered when it is
    // a pipe.
    bool Start() {
        if (!Plug()) return false;
        if (!control_.empty() && !Listen()) return false;
        std::printf("vondrel-sim ready: %s -> %s\n", link_.c_str(), slave_name_.c_str());
        std::fflush(stdout);
        return true;
    }

    // Each pass rebuilds the poll set from scratch, because plugging, unplugging and clients
    // coming or going change which descriptors exist. The master is polled only while plugged and
    // while no unplug is pending. After --unplug-after fires, no further frame is taken.
    void Run() {
        while (!g_stop && !quit_) {
            std::vector<pollfd> fds;
            const bool listening = master_ >= 0 && unplug_at_ms_ < 0;
            if (listening) fds.push_back({master_, POLLIN, 0});
            // Control descriptors start at this index. fds[0] is the master only when listening is
            // true.
            const size_t ctlStart = fds.size();
            if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
            for (int c : clients_) fds.push_back({c, POLLIN, 0});
            // The 200 ms default keeps the loop checking quit_ and g_stop. A running stream
            // replaces that default with the time left to its next byte, which can be longer. The
            // +1 keeps integer truncation from waking poll just before a due time: with an unplug
            // due at 1000.4 ms and now 980.0, the wait is 20+1 = 21 ms. max(0, ...) keeps the wait
            // from going negative, which poll would treat as waiting forever.
            int timeout = 200;
            if (!stream_.empty()) timeout = std::max(0, static_cast<int>(next_stream_ms_ - NowMs()));
            if (unplug_at_ms_ >= 0) timeout = std::max(0, std::min(timeout, static_cast<int>(unplug_at_ms_ - NowMs()) + 1));
            if (!out_.empty()) timeout = std::max(0, std::min(timeout, static_cast<int>(out_.front().at - NowMs()) + 1));
            const int pr = poll(fds.data(), fds.size(), timeout);
            // EINTR means a signal arrived; the loop goes round again and sees g_stop. Any other
            // poll failure ends Run.
            if (pr < 0 && errno != EINTR) break;
            // `continue` skips the rest of the pass, because fds[0] refers to a master that Unplug
            // has just closed.
            if (unplug_at_ms_ >= 0 && NowMs() >= unplug_at_ms_) {
                unplug_at_ms_ = -1;
                Unplug();
                continue;
            }
            // Replies already due go out before new frames are read, which keeps replies in the
            // order of their requests.
            if (master_ >= 0) SendDue();
            if (listening && pr > 0 && (fds[0].revents & POLLIN)) ReadMaster();
            // At most one stream byte per pass; the next waits a full stream_gap_ms_ from now.
            if (!stream_.empty() && NowMs() >= next_stream_ms_) SendStreamByte();
            // Clients that closed or failed are collected first and removed after the scan, so
            // removing them cannot disturb the walk over fds. Their partial-line buffers are
            // dropped with them.
            if (pr > 0) {
                std::vector<int> gone;
                for (size_t i = ctlStart; i < fds.size(); ++i) {
                    if (!fds[i].revents) continue;
                    if (fds[i].fd == listen_fd_) Accept();
                    else if (!ReadClient(fds[i].fd)) gone.push_back(fds[i].fd);
                }
                for (int g : gone) {
                    close(g);
                    std::erase(clients_, g);
                    buffers_.erase(g);
                }
            }
        }
    }

private:
    // One reply waiting for the line. bytes go out in one write when the reply is due. stream is
    // then sent byte by byte, gapMs apart. late marks a held-back reply; both late and copy only
    // change what gets logged.
    struct Outgoing {
        double at = 0.0;  // not before this time of the simulator's clock
        bool late = false;
        bool copy = false;  // a copy of a reply sent again (reply-again)
        std::string bytes;
        std::vector<uint8_t> stream;
        double gapMs = 0.0;
    };

    bool Plug() {
        // The master is made non-blocking so ReadMaster's read loop ends as soon as nothing is
        // left. Write can then wait with poll instead of blocking.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            std::fprintf(stderr, "vondrel-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
            return false;
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        slave_name_ = ptsname(master_);
        // Keep a slave descriptor of our own: the program may close and
        // reopen its port at any time without the master seeing a hang-up.
        slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) {
            std::fprintf(stderr, "vondrel-sim: cannot open %s: %s\n", slave_name_.c_str(), std::strerror(errno));
            return false;
        }
        // Raw mode on the slave keeps the terminal line discipline from echoing or translating any
        // byte of the binary frames.
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        std::error_code ec;
        // Any old file or link at the path is removed first, since symlink fails on an existing
        // name; a failure to remove it is ignored here and shows up as the symlink error.
        std::filesystem::remove(link_, ec);
        if (symlink(slave_name_.c_str(), link_.c_str()) != 0) {
            std::fprintf(stderr, "vondrel-sim: cannot link %s: %s\n", link_.c_str(), std::strerror(errno));
            return false;
        }
        // Bytes of a half-received frame from before an unplug must not join the first frame after
        // a replug.
        parser_.Clear();
        return true;
    }

    // Queued replies and any stream are dropped even when already unplugged. last_reply_at_ goes
    // back to 0 so the first reply after a replug is not held behind old due times. A second
    // unplug does nothing more.
    void Unplug() {
        stream_.clear();
        out_.clear();
        last_reply_at_ = 0.0;
        if (master_ < 0) return;
        // Remove the link only while it still points at our terminal.
        std::error_code ec;
        // On error read_symlink yields an empty path. That never equals slave_name_, so a link
        // that is missing or replaced is left alone.
        if (std::filesystem::read_symlink(link_, ec).string() == slave_name_) std::filesystem::remove(link_, ec);
        close(slave_);
        close(master_);
        slave_ = master_ = -1;
        Log("unplugged");
    }

    bool Listen() {
        listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path must also hold the terminating NUL, hence >=.
        if (control_.size() >= sizeof addr.sun_path) {
            std::fprintf(stderr, "vondrel-sim: control path too long\n");
            return false;
        }
        std::strcpy(addr.sun_path, control_.c_str());
        // A socket file left by an earlier run would make bind fail with EADDRINUSE.
        unlink(control_.c_str());
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 4) != 0) {
            std::fprintf(stderr, "vondrel-sim: cannot listen on %s: %s\n", control_.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }

    void Log(const std::string& line) {
        if (!log_) return;
        // Time in ms with one decimal, right-aligned in 10 columns. Each line is flushed so the
        // log can be followed while the simulator runs.
        std::fprintf(log_, "%10.1f %s\n", NowMs(), line.c_str());
        std::fflush(log_);
    }

    // Loops over partial writes. When the pty buffer is full, the non-blocking write gives EAGAIN,
    // and the loop waits in 5 ms polls. 200 ms after the call began, the rest is dropped so a
    // reader that is gone cannot stall the loop. Any other error stops at once.
    void Write(const std::string& bytes) {
        size_t done = 0;
        const double until = NowMs() + 200;
        while (done < bytes.size() && master_ >= 0) {
            const ssize_t w = write(master_, bytes.data() + done, bytes.size() - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) break;
            if (NowMs() > until) break;  // nobody reads; drop the rest
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 5);
        }
    }

    // Nothing is read while an unplug is pending, so frames sent in that window stay unread and
    // are never answered.
    void ReadMaster() {
        if (unplug_at_ms_ >= 0) return;
        char buf[4096];
        // Reads until the non-blocking read returns nothing. The parser keeps a partial frame
        // across calls.
        for (;;) {
            const ssize_t r = read(master_, buf, sizeof buf);
            if (r <= 0) break;
            parser_.Feed(std::string_view(buf, static_cast<size_t>(r)));
        }
        const uint64_t droppedBefore = dropped_;
        while (auto f = parser_.Next()) {
            // frames_ counts every parsed frame, including those the line loses, so the
            // --unplug-after count and "get frames" include them.
            ++frames_;
            // A lost frame also leaves a running progress stream untouched, unlike a frame that
            // gets through.
            if (inst_.LineLosesFrame(*f)) {
                // The line lost the frame: the instrument never sees it.
                Log("RX " + Instrument::Describe(*f) + " -> lost on the line");
                continue;
            }
            // A new request ends any progress stream still running, so no
            // stale byte can be taken as the next reply.
            stream_.clear();
            // Handle is given the simulator's clock, the same one used for every due time.
            // LineActionFor is asked only when there is a reply, so a frame without a reply gets
            // no line effects.
            auto reply = inst_.Handle(*f, NowMs());
            const LineAction line = reply ? inst_.LineActionFor(*f) : LineAction{};
            Log("RX " + Instrument::Describe(*f) + (reply ? " -> " + std::to_string(reply->bytes.size()) + " bytes" +
                                                                 (reply->stream.empty() ? "" : " + stream of " + std::to_string(reply->stream.size()))
                                                           : " -> no reply") +
                LineNote(line));
            if (reply) Send(*reply, line);
            // With --unplug-after 3, the third frame's reply is queued and the unplug falls 20 ms
            // later. unplug_after_ is set to 0 so it fires only once. Frames already parsed after
            // it stay in the parser, and the dropped-byte count is brought up to date on a later
            // call.
            if (unplug_after_ > 0 && frames_ >= static_cast<uint64_t>(unplug_after_)) {
                // Let the last reply reach the program, then pull the plug;
                // nothing more is read until then.
                unplug_after_ = 0;
                unplug_at_ms_ = NowMs() + 20;
                return;
            }
        }
        // DroppedBytes is cumulative; only the increase since this call began is logged.
        dropped_ = parser_.DroppedBytes();
        if (dropped_ != droppedBefore) Log("dropped " + std::to_string(dropped_ - droppedBefore) + " bytes outside frames");
    }

    // Builds the line effects for the log. For example, twice with 5 stray bytes gives " (line:
    // sent twice, 5 stray bytes after)": substr(1) drops only the leading comma. With no effect,
    // nothing is added.
    static std::string LineNote(const LineAction& a) {
        std::string note;
        if (a.twice) note += ", sent twice";
        if (a.stray > 0) note += ", " + std::to_string(a.stray) + " stray bytes after";
        if (a.lateMs > 0) {
            char b[48];
            std::snprintf(b, sizeof b, ", held back %.1f ms", a.lateMs);
            note += b;
        }
        if (a.againMs > 0) {
            char b[48];
            std::snprintf(b, sizeof b, ", sent again %.1f ms after", a.againMs);
            note += b;
        }
        return note.empty() ? note : " (line:" + note.substr(1) + ")";
    }

    // A reply as the line delivers it: sent twice, followed by stray bytes
    // (after the progress stream where there is one), held back. Replies
    // leave in the order of their requests, so one held back holds back
    // those after it; a copy sent again after a gap holds back none.
    void Send(const Reply& reply, const LineAction& line) {
        Outgoing o;
        o.bytes = reply.bytes;
        o.stream = reply.stream;
        o.gapMs = reply.streamGapMs;
        // line.stray copies of the configured stray byte; with no stray bytes this string is empty
        // and the appends below add nothing.
        const std::string stray(static_cast<size_t>(line.stray), static_cast<char>(inst_.Line().strayByte));
        // Without a stream, the doubled reply and the stray bytes all go out in one write.
        if (o.stream.empty()) {
            if (line.twice) o.bytes += reply.bytes;
            o.bytes += stray;
        } else {
            // With a stream, the second copy and the stray bytes join the stream and go out at its
            // pace. For example, bytes "AB", stream {1,2}, twice and 2 stray bytes give bytes "AB"
            // and stream {1,2,'A','B',1,2,s,s}.
            if (line.twice) {
                o.stream.insert(o.stream.end(), reply.bytes.begin(), reply.bytes.end());
                o.stream.insert(o.stream.end(), reply.stream.begin(), reply.stream.end());
            }
            o.stream.insert(o.stream.end(), stray.begin(), stray.end());
        }
        // Taking the max with last_reply_at_ keeps replies in request order. Reply A held back 500
        // ms at t=100 is due at 600. Reply B arriving at t=150 with no delay is also due at
        // max(150, 600) = 600, and Queue places it after A.
        o.at = std::max(NowMs() + line.lateMs, last_reply_at_);
        o.late = line.lateMs > 0;
        last_reply_at_ = o.at;
        // The copy's time is not stored in last_reply_at_, so later replies are not held behind
        // it. Since againMs > 0, the copy is due strictly after o, and Queue puts o ahead of it.
        if (line.againMs > 0) {
            // The copy keeps no reply waiting: one due before it goes first.
            Outgoing copy = o;
            copy.at = o.at + line.againMs;
            copy.late = false;
            copy.copy = true;
            Queue(std::move(copy));
        }
        Queue(std::move(o));
        // A reply due now leaves at once rather than at the next poll pass.
        SendDue();
    }

    // Into the queue in the order of the time each is due.
    void Queue(Outgoing o) {
        auto at = out_.end();
        while (at != out_.begin() && std::prev(at)->at > o.at) --at;
        out_.insert(at, std::move(o));
    }

    // Every entry already due is sent in this one call. An entry with a stream replaces any stream
    // still running. Its first stream byte waits one gap after the head bytes.
    void SendDue() {
        while (!out_.empty() && NowMs() >= out_.front().at) {
            Outgoing o = std::move(out_.front());
            out_.pop_front();
            Write(o.bytes);
            if (o.late) Log("sent a held-back reply of " + std::to_string(o.bytes.size()) + " bytes");
            if (o.copy) Log("sent a copy of a reply of " + std::to_string(o.bytes.size()) + " bytes");
            if (!o.stream.empty()) {
                stream_.assign(o.stream.begin(), o.stream.end());
                stream_gap_ms_ = o.gapMs;
                next_stream_ms_ = NowMs() + stream_gap_ms_;
            }
        }
    }

    // Called only with a non-empty stream_, as Run checks. The gap is measured from this byte's
    // send, so a slow write delays every byte after it.
    void SendStreamByte() {
        const uint8_t b = stream_.front();
        stream_.erase(stream_.begin());
        Write(std::string(1, static_cast<char>(b)));
        next_stream_ms_ = NowMs() + stream_gap_ms_;
    }

    void Accept() {
        // A failed accept is ignored. A new client joins the poll set on the next pass.
        const int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) clients_.push_back(c);
    }

    // Reads once per readiness. End of file or an error returns false, and Run then closes the
    // client. Partial lines wait in the client's buffer; each complete line gets one answer line.
    // A trailing CR is stripped so CRLF clients work. MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE.
    bool ReadClient(int fd) {
        char buf[1024];
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) return false;
        std::string& b = buffers_[fd];
        b.append(buf, static_cast<size_t>(r));
        size_t nl;
        while ((nl = b.find('\n')) != std::string::npos) {
            std::string line = b.substr(0, nl);
            b.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string answer = Command(line) + "\n";
            if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return false;
        }
        return true;
    }

    // Splits on single spaces only. Runs of spaces collapse, but tabs stay inside words. A "set"
    // value therefore cannot contain a space.
    std::string Command(const std::string& line) {
        std::vector<std::string> w;
        size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && line[pos] == ' ') ++pos;
            if (pos >= line.size()) break;
            size_t end = line.find(' ', pos);
            if (end == std::string::npos) end = line.size();
            w.push_back(line.substr(pos, end - pos));
            pos = end;
        }
        if (w.empty()) return "error empty command";
        // Frames already on their way are handled before the command, so a
        // reply to "get frames" or a changed setting follows the program's
        // requests in order.
        if (master_ >= 0) ReadMaster();
        const std::string& cmd = w[0];
        // quit_ ends Run after the current pass. The answer "ok" is still sent first.
        if (cmd == "ping") return "ok";
        if (cmd == "quit") {
            quit_ = true;
            return "ok";
        }
        if (cmd == "unplug") {
            Unplug();
            return "ok";
        }
        if (cmd == "power" && w.size() == 2 && (w[1] == "off" || w[1] == "on")) {
            // Power on clears no queue, since power off has already emptied it.
            if (w[1] == "off") {
                // What was on its way out goes with the power.
                inst_.PowerOff();
                stream_.clear();
                out_.clear();
                last_reply_at_ = 0.0;
            } else {
                inst_.PowerOn();
            }
            Log("power " + w[1]);
            return "ok";
        }
        if (cmd == "replug") {
            // On failure, Plug has already printed the reason on standard error.
            if (master_ >= 0) return "error already plugged";
            return Plug() ? "ok " + slave_name_ : "error cannot plug";
        }
        if (cmd == "set" && w.size() == 3) {
            // The setting is logged even when Apply rejects it. An empty error text means it was
            // accepted.
            const std::string err = inst_.Apply(w[1], w[2]);
            Log("set " + w[1] + " " + w[2]);
            return err.empty() ? "ok" : "error " + err;
        }
        // Each "get" form needs its exact word count; any other count falls through to the
        // unknown-get error.
        if (cmd == "get" && w.size() >= 2) {
            const std::string& what = w[1];
            if (what == "frames") return "ok " + std::to_string(frames_);
            if (what == "mode") return std::string("ok ") + BlockModeName(inst_.settings().mode);
            if (what == "actuator") return "ok " + std::to_string(inst_.Actuator());
            if (what == "temperature") {
                char b[32];
                std::snprintf(b, sizeof b, "ok %.2f", inst_.Temperature(NowMs()));
                return b;
            }
            if (what == "factory") return "ok " + HexText(std::string(inst_.Factory().begin(), inst_.Factory().end()));
            if (what == "settings") {
                std::string all = "ok";
                for (int ch = 0; ch < kChannels; ++ch) all += " " + std::to_string(inst_.Setting(ch));
                return all;
            }
            if (what == "register" && w.size() == 4) {
                // atoi turns a non-number into 0, which the station check rejects. A non-numeric
                // register becomes register 0. Stations are 1-based here and 0-based in
                // Instrument.
                const int st = std::atoi(w[2].c_str()), reg = std::atoi(w[3].c_str());
                if (st < 1 || st > kStations || reg < 0 || reg >= kRegisters) return "error station 1..4, register 0..255";
                return "ok " + std::to_string(inst_.Register(st - 1, reg));
            }
            if (what == "level" && w.size() == 4) {
                // A channel's level in station S's own blocks, without noise or activity.
                const int st = std::atoi(w[2].c_str()), ch = std::atoi(w[3].c_str());
                if (st < 1 || st > kStations || ch < 0 || ch >= kChannels) return "error station 1..4, channel 0..383";
                return "ok " + std::to_string(inst_.StationModelLevel(st - 1, ch));
            }
            if (what == "setting" && w.size() == 3) {
                const int ch = std::atoi(w[2].c_str());
                if (ch < 0 || ch >= kChannels) return "error channel 0..383";
                return "ok " + std::to_string(inst_.Setting(ch));
            }
            return "error unknown get " + what;
        }
        return "error unknown command " + cmd;
    }

    // Not owned; the Instrument must outlive the Server.
    Instrument& inst_;
    std::string link_, control_;
    // 0 means off. It is also reset to 0 once the unplug is scheduled.
    long unplug_after_;
    FILE* log_ = nullptr;
    // -1 while unplugged; master_ >= 0 is the test for being plugged throughout.
    int master_ = -1, slave_ = -1, listen_fd_ = -1;
    std::string slave_name_;
    FrameParser parser_;
    // dropped_ mirrors the parser's cumulative count, so ReadMaster can log only the increase.
    uint64_t frames_ = 0, dropped_ = 0;
    // Kept sorted by due time by Queue; SendDue takes from the front.
    std::deque<Outgoing> out_;
    double last_reply_at_ = 0.0;  // when the last reply (not a copy) is due
    std::vector<uint8_t> stream_;
    double stream_gap_ms_ = 0, next_stream_ms_ = 0;
    // -1 when no unplug is pending; otherwise the clock time at which Run unplugs.
    double unplug_at_ms_ = -1;
    std::vector<int> clients_;
    // Partial control lines by client descriptor. Entries are removed when the client goes.
    std::map<int, std::string> buffers_;
    bool quit_ = false;
};

}  // namespace

// The client: each line to the simulator listening on `control`, each
// answer printed. 0 when every answer is "ok ...", 1 when one is an error, 2
// when the simulator cannot be reached or does not answer.
int SendCommands(const std::string& control, const std::vector<std::string>& lines) {
    // The path must fit sun_path with its terminating NUL. The descriptor is closed on every exit
    // path.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || control.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "vondrel-sim: cannot use the control socket %s\n", control.c_str());
        if (fd >= 0) close(fd);
        return 2;
    }
    std::strcpy(addr.sun_path, control.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "vondrel-sim: no simulator answers on %s: %s\n", control.c_str(), std::strerror(errno));
        close(fd);
        return 2;
    }
    int result = 0;
    std::string pending;
    for (const std::string& line : lines) {
        const std::string msg = line + "\n";
        // A short send counts as a failure, so a command is never half-sent.
        if (send(fd, msg.data(), msg.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(msg.size())) {
            std::fprintf(stderr, "vondrel-sim: cannot send to %s: %s\n", control.c_str(), std::strerror(errno));
            close(fd);
            return 2;
        }
        // One answer line per command; a simulator that says nothing for
        // five seconds is not waited for any longer.
        size_t nl;
        // Bytes after the first newline stay in pending for the next command's answer. The 5 s
        // limit applies to each wait, not to the whole answer.
        while ((nl = pending.find('\n')) == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            char buf[512];
            ssize_t r = 0;
            if (poll(&p, 1, 5000) <= 0 || (r = read(fd, buf, sizeof buf)) <= 0) {
                std::fprintf(stderr, "vondrel-sim: no answer from %s\n", control.c_str());
                close(fd);
                return 2;
            }
            pending.append(buf, static_cast<size_t>(r));
        }
        const std::string answer = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        std::printf("%s\n", answer.c_str());
        // A line counts as ok only if it begins with "ok". Any other answer makes the result 1 for
        // good, but the remaining lines are still sent.
        if (answer.rfind("ok", 0) != 0) result = 1;
    }
    close(fd);
    return result;
}

int main(int argc, char** argv) {
    Settings s;
    // A value that does not parse gives 0 and is ignored, like any non-positive one. A
    // --time-scale option is applied later and can override it.
    if (const char* ts = std::getenv("VONDREL_TIME_SCALE")) {
        const double v = std::strtod(ts, nullptr);
        if (v > 0) s.timeScale = v;
    }
    // The Instrument is built from the defaults; the options are applied to it only after the
    // argument checks below.
    Instrument inst(s);
    std::string link, control, log;
    std::vector<std::string> sends;
    long unplugAfter = 0;
    std::vector<std::pair<std::string, std::string>> later;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(Usage(), stdout);
            return 0;
        }
        // Every argument must be an option. Values are taken by the option parsing below.
        if (a.rfind("--", 0) != 0) {
            std::fprintf(stderr, "vondrel-sim: unexpected argument %s\n%s", a.c_str(), Usage());
            return 2;
        }
        a.erase(0, 2);
        static const char* const kKeys[] = {"link", "control", "log", "unplug-after", "id", "stations", "station",
                                            "mode", "silent", "short", "wrong-echo", "motion", "activity", "noise", "seed",
                                            "channel", "ambient", "temperature", "cal-ms", "time-scale", "send",
                                            // device-operation switches
                                            "factory", "cal-stop", "mute-read", "flaky-read", "no-echo",
                                            "raw-temperature", "setting", "cut-block", "mute-trial", "no-echo-register",
                                            "echo-ninth", "cal-stream", "spoil-block",
                                            // line-fault switches
                                            "reply-twice", "reply-stray", "reply-late", "reply-again", "ignore-frame", "stray-byte"};
        // An option may be written as --key=value or --key value; only the part before '=' is
        // checked against the list.
        const std::string key = a.substr(0, a.find('='));
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
            std::fprintf(stderr, "vondrel-sim: unknown option --%s\n%s", key.c_str(), Usage());
            return 2;
        }
        std::string value;
        const size_t eq = a.find('=');
        // --silent and --short take no following value.
        if (a == "silent" || a == "short") {
            value = "1";
        } else if (eq != std::string::npos && a.substr(0, eq) != "station" && a.substr(0, eq) != "channel" &&
                   a.substr(0, eq) != "setting") {
            value = a.substr(eq + 1);
            a.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "vondrel-sim: --%s needs a value\n%s", a.c_str(), Usage());
            return 2;
        }
        // These keys belong to the process and the Server. Every other key is kept in command-line
        // order and applied to the Instrument once the arguments are known to be consistent.
        if (a == "link") link = value;
        else if (a == "control") control = value;
        else if (a == "log") log = value;
        else if (a == "unplug-after") unplugAfter = std::atol(value.c_str());
        else if (a == "send") sends.push_back(value);
        else later.emplace_back(a, value);
    }
    if (!sends.empty()) {
        // Client mode connects to a running simulator, so any other option is rejected.
        if (control.empty() || !link.empty() || !log.empty() || unplugAfter != 0 || !later.empty()) {
            std::fprintf(stderr, "vondrel-sim: --send takes --control PATH and nothing else\n%s", Usage());
            return 2;
        }
        return SendCommands(control, sends);
    }
    if (link.empty()) {
        std::fprintf(stderr, "vondrel-sim: --link is required\n%s", Usage());
        return 2;
    }
    // The link goes into a folder that is there: a folder name that came out
    // wrong (an unset variable in "$VONDREL_HOME/ports/COM4") must not make
    // the simulator create ports somewhere else.
    {
        // parent_path is empty for a bare file name, which puts the link in the current directory
        // and is allowed.
        const std::filesystem::path folder = std::filesystem::path(link).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
            std::fprintf(stderr, "vondrel-sim: the folder of --link %s does not exist: %s\n", link.c_str(),
                         folder.c_str());
            return 2;
        }
    }
    // The seed first, so the model it builds keeps the other settings.
    for (auto& [k, v] : later)
        if (k == "seed") {
            const std::string err = inst.Apply(k, v);
            // The comma expression prints the error and returns 2 in one statement.
            if (!err.empty()) return std::fprintf(stderr, "vondrel-sim: %s\n", err.c_str()), 2;
        }
    // The remaining settings are applied in command-line order; the first rejected one stops the
    // program with exit code 2.
    for (auto& [k, v] : later) {
        if (k == "seed") continue;
        const std::string err = inst.Apply(k, v);
        if (!err.empty()) {
            std::fprintf(stderr, "vondrel-sim: %s\n%s", err.c_str(), Usage());
            return 2;
        }
    }
    // The handler only sets g_stop. sa is zeroed, so no flags such as SA_RESTART are set. SIGPIPE
    // is ignored so a write to a closed pty or client returns an error instead of ending the
    // process.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Server server(inst, link, control, log, unplugAfter);
    // A failed start exits with 1, unlike the 2 used for argument errors. The Server's destructor
    // removes the link and the socket path on both return paths.
    if (!server.Start()) return 1;
    server.Run();
    return 0;
}
