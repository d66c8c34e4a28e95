// How the browser answers while it opens a recording whose counts.bin is
// large (run by hand; not a test):
//   opening_bench [gigabytes=16] [folder=a temporary one]
// makes a program folder with one project and one recording whose counts.bin
// is a record and then zeros up to the size asked (a sparse file, removed at
// the end), opens the recording as a double-click does and prints how long
// the opening held the window, the longest the window then went without
// turning its event loop, how long the read took and the shares the
// progress box showed.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/RunDataFiles.h"
#include "browser/BrowserWindow.h"
#include "browser/Frm_offline.h"
#include "mainwindow/Windows.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "store/RunFiles.h"

namespace {

using namespace vondrel;
namespace fs = std::filesystem;

class PrintedDialogs final : public platform::Dialogs {
public:
    platform::Reply Message(const std::string& text, platform::Buttons, const std::string&) override {
        std::printf("box: %s\n", text.c_str());
        return platform::Reply::Ok;
    }
    std::optional<std::string> Input(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const double gigabytes = argc > 1 ? std::atof(argv[1]) : 16;
    std::string pattern = argc > 2 ? std::string(argv[2]) : (fs::temp_directory_path() / "opening-bench-XXXXXX").string();
    if (argc <= 2 && !mkdtemp(pattern.data())) return 1;
    const fs::path home = pattern;
    QApplication app(argc, argv);
    PrintedDialogs dialogs;
    platform::SetDialogs(&dialogs);
    platform::SetProgramFolderForTest(home.string());

    std::string setup = "\"Project Setup: <Num_proj>,<Name>,<Working_folder>,<Plate_format>\"\r\n00001,\"Bench\",\"C:\\data\\\",\"w6\"\r\n";
    for (int i = 3; i <= 20; ++i) setup += (i % 2 ? "\"header\"" : i == 10 ? "1,0,1,28,0,0" : "1,2,3,4,5,6") + std::string("\r\n");
    Write(home / "p00001/setup.dat", setup);
    const fs::path run = home / "p00001/20261213_0900";
    Write(run / "setup.dat", setup);
    for (const char* f : {"status.dat", "threshld.dat", "groups.dat"}) Write(run / f, "\"h\"\r\n");
    Write(run / "chgroup.dat", "\"h\"\r\n0,0\r\n1,2\r\n");
    ChannelTable16 counts{};
    counts[0] = 3;
    const auto record = BuildCountsRecord(0, counts);
    Write(run / "counts.bin", std::string(reinterpret_cast<const char*>(record.data()), record.size()));
    fs::resize_file(run / "counts.bin", static_cast<uintmax_t>(gigabytes * (1ull << 30)));
    WriteSubprojectFile(run.string(), "bench", "");

    InstallBrowserWindow();
    Hooks().showBrowser();
    Frm_offline& w = FrmOffline();
    auto find = [&](const std::string& part) {
        for (int i = 0; i < w.Listpj->count(); ++i)
            if (w.Listpj->item(i)->text().toStdString().find(part) != std::string::npos) return i;
        return -1;
    };
    w.Listpj->setCurrentRow(find("p00001"));
    w.Listpj_DblClick();
    w.Listpj->setCurrentRow(find("bench"));

    // The window's event loop turns: the longest pause between two turns of
    // a 10 ms timer while the read goes on.
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    std::vector<int> shown;
    const auto start = Clock::now();
    w.Listpj_DblClick();
    const auto opened = Clock::now();
    last = opened;
    beat.start();
    while (w.OpeningReadRunning()) {
        app.processEvents(QEventLoop::AllEvents, 50);
        if (auto* p = w.findChild<QProgressDialog*>("opening_progress"); p && p->isVisible())
            if (shown.empty() || shown.back() != p->value()) shown.push_back(p->value());
    }
    const auto ended = Clock::now();
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::printf("counts.bin: %.1f GB\n", gigabytes);
    std::printf("the double-click held the window: %lld ms\n", static_cast<long long>(ms(opened - start)));
    std::printf("longest pause of the event loop while reading: %lld ms\n", static_cast<long long>(ms(longest)));
    std::printf("the read took: %lld ms\n", static_cast<long long>(ms(ended - opened)));
    std::printf("progress shown (per mille): %zu values", shown.size());
    for (size_t i = 0; i < shown.size(); i += std::max<size_t>(1, shown.size() / 8)) std::printf(" %d", shown[i]);
    std::printf("\n");
    UnloadBrowserWindow();
    if (argc <= 2) fs::remove_all(home);
    return 0;
}
