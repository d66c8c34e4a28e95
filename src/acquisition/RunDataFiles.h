// The run's data files, written at every window close of a named run:
//  - counts.bin per ticked station: one CountsRecord (774 bytes) per window:
//    elapsed whole minutes (int32), then the 385 entries of the station's
//    window count table (int16), entry 384 holding the temperature in tenths;
//  - numbered raw sample files "<n>.bin" per ticked station when raw
//    recording is on: one RawSampleBlock per window, the whole sample window
//    ((N + 1) x 385 int16 levels, channel fastest);
//  - numbered histogram files "histo<nnnn>.bin" in body-bends mode: one
//    HistogramRecord (78,556 bytes) per window: elapsed minutes and seconds
//    per sample (float64), then 51 x 385 int32 class totals, channel fastest.
// Everything is little-endian with no header. A raw block lies at the place
// of its window's counts record (RawPlaceOfRecord); the histogram files are
// numbered by the run, a number that advances after eleven windows whether
// or not raw blocks are written. In a run of its own the two numberings are
// one.
//
// Every record has its own place: a window's record is written at its index
// in the file times the record size. A record that could not be written
// waits in memory and goes to its place before any later record of its file;
// only a raw block dropped beyond the waiting limit leaves a gap of zeros, and
// every later block stays where readers look for it. Such a gap is named in
// the list file beside the raw files (kRawGapsFileName), so that no reader
// takes its zeros for a window's levels. A file cut short in the middle of a record (the program killed while it
// wrote) holds its whole records and a trailing fragment; readers take the
// whole records, and the next record written to that file goes over the
// fragment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/AcquisitionState.h"

namespace vondrel {

inline constexpr size_t kCountsRecordBytes = 774;
inline constexpr size_t kHistogramRecordBytes = 16 + 4 * kChannelSlots * kHistogramSlots;  // 78,556
inline constexpr int16_t kWindowsPerNumberedFile = 11;

// Bytes of one raw sample block for a window of `window_length` samples.
size_t RawBlockBytes(int window_length);

// The folder of station `station_number` (1..4) of the run `stamp` below the
// project folder: <project>/<stamp>_s<n>.
std::string AcquisitionFolder(const std::string& project_folder, const std::string& stamp, int station_number);
std::string RawFileName(int64_t file_number);    // "0.bin", "12.bin"
std::string HistogramFileName(int file_number);  // "histo0000.bin", "histo10000.bin"
// Whether `folder` holds a file named "histo*.bin" (a body-bends recording).
bool HasHistogramFiles(const std::string& folder);

// The first file number whose raw and histogram files exist in none of the
// given folders. A run appended to folders that already hold numbered files
// starts its histogram files after them, so no histogram file ever holds more
// than eleven records.
int16_t FirstFreeFileNumber(const std::vector<std::string>& folders);

// Where a window's raw block lies. Record j of a folder's counts.bin has its
// block at place j mod 11 (0..10) of the raw file numbered j div 11 in the
// same folder, however many runs wrote to the folder: a run appended to a
// same-minute run goes on with the places after that run's records. The
// recording writes its blocks there and every reader looks for them there.
struct RawBlockPlace {
    int64_t file = 0;  // the raw file's number (RawFileName)
    int place = 0;     // the block's place in it
};
RawBlockPlace RawPlaceOfRecord(int64_t record);
int64_t RecordOfRawPlace(int64_t file, int place);

// Whether a raw block's levels hold no window: every level 0. A station
// never reads all zeros (a beam reads its light level, an empty well the
// most), so such a block is a place kept for a window the run has no levels
// of, or one that no block was ever written to (a file lengthened past it).
// Readers take it as no data, whatever the list of gaps says.
bool RawBlockHoldsNoWindow(std::span<const int16_t> levels);

// Holes in counts.bin. A counts record of a file written by an older program,
// or put back as zeros by a re-analysis, can be 774 zero bytes where a window
// was not written. Every reader of counts.bin goes through this rule: an
// all-zero record that follows a record with a larger minute is a hole, not
// data (it would otherwise read as minute 0 and as the start of a new day). A
// hole at record 0 cannot be told from a first record without counts and is
// read as data. Feed the records in file order.
class CountsHoleRule {
public:
    // Whether `record` (kCountsRecordBytes bytes) is a hole; a record that is
    // not becomes the one the next record follows.
    bool IsHole(const void* record) {
        const auto* p = static_cast<const unsigned char*>(record);
        bool zero = true;
        for (size_t i = 0; i < kCountsRecordBytes && zero; ++i) zero = p[i] == 0;
        if (zero && previous_minute_ > 0) return true;
        previous_minute_ = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        return false;
    }

private:
    int32_t previous_minute_ = 0;  // of the last record taken as data
};

// The windows a run kept no raw block for: "rawgaps.dat" in the folder of
// the raw files, one line per window, "<raw file name>,<place in the file>"
// and CR LF ("3.bin,7"), written before the window's place is kept as zeros.
// The list travels with a copy of the folder, where neither the files'
// sizes nor their holes tell a kept place from a block of levels.
inline constexpr const char* kRawGapsFileName = "rawgaps.dat";
std::string RawGapLine(const std::string& raw_file_name, int64_t place);
// The raw file number and the place in it named by one line of the list
// (its line end left off); blanks around either field are allowed. False
// for any other text.
bool ParseRawGapLine(std::string_view line, int64_t& file_number, int& place);
// The records (RecordOfRawPlace) the list in `folder` names, in the order
// listed. The list is read by the program's line rules for text files (CR
// LF, LF or a lone CR end a line; a last line without its end is a line; a
// byte order mark before the first line is no part of it), so a list edited
// or copied by another program names what it shows. Empty without a list;
// nullopt (errno set) when the list is there but cannot be read.
std::optional<std::vector<int64_t>> ListedRawGaps(const std::string& folder);

std::vector<std::byte> BuildCountsRecord(int32_t elapsed_minutes, const ChannelTable16& counts);
std::vector<std::byte> BuildHistogramRecord(double elapsed_minutes, double seconds_per_sample,
                                            std::span<const int32_t> histogram);

// Raw blocks waiting for the disk to come back are kept up to this many
// bytes per run; counts and histogram records always wait.
inline constexpr size_t kPendingRawBytesLimit = size_t{64} << 20;

struct RecordingResult {
    int written = 0;                    // records written (waiting ones included)
    int failed = 0;                     // writes that failed (retries included)
    std::vector<std::string> messages;  // failures not reported before in this run
    AcquisitionState::Unwritten unwritten;  // records newly given up (dropped or never written)
};

// The recording step of a window close; the caller runs it only for a named
// run (g_recording -1). In order: raw blocks (g_save_real == 1), counts
// records (entry 384 of each written count table := TemperatureTenths of
// g_temperature), the histogram record (body_bends_mode == 1; then
// m_seconds_per_sample_total and m_histogram_record_count advance), and the
// file numbering.
//
// Multi-station operation writes every ticked station's window and counts to
// that station's folder; the histogram goes to station 1's folder. In
// single-station operation everything comes from station 1's tables and goes
// to the ticked station's own folder.
//
// Placement: a counts record goes to the run's window index after the whole
// records counts.bin held when the run first wrote to the folder (a run
// appended to a same-minute run follows that run's records), and the raw
// block of the window to the place of that record (RawPlaceOfRecord), so
// every reader finds each record's own window; a histogram record goes to
// its window's place in the numbered file (0..10), after the whole records
// that file held when the run first wrote to it.
//
// The step builds the window's records in memory and hands them to the run's
// writer, a thread of its own that writes them in the order they came: no
// disk operation of the recording (opening, writing, looking at a file's
// size) runs on the caller's thread, so a disk that stops answering holds up
// the writer only, never the tick. The writer owns everything it works on:
// the records handed to it, the records waiting for the disk, the places of
// the run's files, the files whose failure was told and the tally of what
// was given up. The caller's state is never touched by the writer; what the
// writer did comes back only as results (RecordingResult, added to
// st.m_unwritten by the functions below) or as a snapshot taken under its
// lock (RunFileWriterStatus). A state freed while the writer works costs the
// writer nothing.
//
// Each run folder is opened once, without following a link at its name, and
// the run's files are opened relative to it, so a folder swapped for a link
// mid-run cannot send a record elsewhere. A file the run made (or took over
// with one name) stays the run's own by its device and inode: a second name
// made for it later does not stop the run writing to it; a link, a file with
// a second name the run did not make, or anything but a regular file at a
// file's name is refused.
//
// A failing write does not stop the others, the numbering or the run: the
// record waits in the writer's memory and is written at its place with the
// next window's records (before them) or at the end of the run; until then
// no later record goes to its file, so counts.bin never has a hole while the
// disk comes back. Raw blocks held in memory (waiting for the disk, or handed
// to a writer that is behind) are kept up to kPendingRawBytesLimit; a block
// beyond it is dropped and counted, named in the folder's list of windows
// without raw data (kRawGapsFileName), and its place in its numbered file is
// kept as a block of zeros (the file is made or lengthened when the disk
// answers), so every later block stays where readers look for it. The
// failure's message is given the first time that file fails in the run.
//
// A job the writer cannot carry through (no memory for a place, a queue
// entry or a message) is counted where it runs, on the writer's thread or,
// without it, on the caller's: the records it had not written or queued are
// counted as given up (at the end of a run, every record still waiting), the
// writer goes on with the next job, and the places of those records are not
// taken again (they read as zeros once a later record of the file is
// written).
//
// The writer's flusher syncs the written files to disk within about a
// second, through the descriptor each record was written through (never the
// file re-opened by its path, which may lead elsewhere by then); an open of
// the writer that finds the process out of descriptors has the flusher sync
// and give back those it holds, and tries again, before a record waits or
// is given up for it. A file
// whose sync failed is reported like a failed write (once per file in the
// run) and counted as unsynced. A sync not back after kSyncStallLimit (the
// disk does not answer) is reported once per stall, with its file, by the
// next call that takes the writer's reports ("Cannot write <file>: the disk
// does not answer"); the sync goes on waiting, and is counted as unsynced
// if it then fails.
//
// Returns at once with what the writer reported since the step before.
RecordingResult RecordWindow(AcquisitionState& st, int16_t body_bends_mode);

// A window whose close failed before its records reached the writer: the
// records it would have handed over are counted in st.m_unwritten as the
// writer counts records it gives up (a counts record per station that makes
// records, a raw block each with g_save_real 1, the histogram record with
// `body_bends_mode` 1). The window takes no place in the files: the next
// window's records go where this one's would have gone, so counts.bin, the
// raw blocks and the histogram records stay one place per recorded window,
// in step with each other, with no hole; the minutes in the counts records
// show the gap. RecordWindow counts this way itself when it fails before the
// hand-over, and then rethrows.
void CountWindowNotRecorded(AcquisitionState& st, int16_t body_bends_mode);

// Opens the run's folders (those that exist) on the caller's thread, before
// it returns, and hands them to the run's writer: from then on the run holds
// them, whatever is renamed or linked at their names. A folder not opened
// here is opened at its first record.
void OpenRunFolders(const AcquisitionState& st, const std::vector<std::string>& folders);

// What the writer reported for st's run since it was last asked (records
// written, failures, their messages); its counts of records given up are
// added to st.m_unwritten. Returns at once.
RecordingResult TakeRunFileReports(AcquisitionState& st);

// A snapshot of the writer, taken under its lock: the jobs handed over and
// not done yet (the one in hand included), the records waiting for the disk
// and the raw bytes held in memory.
struct RunWriterStatus {
    size_t jobs = 0;
    size_t waiting = 0;
    size_t raw_bytes = 0;
};
RunWriterStatus RunFileWriterStatus();

// Starts the writer's thread and its flusher's unless they run; false when
// one cannot be started (errno says why). A run starts only with both:
// without its thread the writer does each job on the caller's thread, so an
// end of a run never waits for a thread that does not exist.
bool StartRunFileWriter();

// The end of a run (Stop, the lapse, a restart): waits for the writer to
// write what it was handed, writes the records still waiting (those that
// fail again are counted in st.m_unwritten and dropped), syncs every file
// written so far and returns the messages of failures not reported before in
// the run. The caller switches the actuators off before: this waits for the
// disk. A sync that stalls meanwhile is told to `stalled` while the end
// waits (without it, among the messages returned).
std::vector<std::string> SyncRunFiles(AcquisitionState& st,
                                      const std::function<void(const std::string&)>& stalled = {});

// Test seams, each standing for a failure of one step of the recording when
// it throws (such as std::bad_alloc): the first is called by RecordWindow as
// each record of the window is made ready for the hand-over, before the
// window reaches the writer; the second by the writer, wherever its job runs,
// as each record is about to go to its file, with the file's path. An empty
// function removes one.
void SetRecordPreparedObserverForTest(std::function<void()> observer);
void SetRecordPutObserverForTest(std::function<void(const std::string& path)> observer);

// How many of the run's records could not be written, of each kind
// ("Not written: 2 counts records, 1 raw sample block."); "" when none.
std::string UnwrittenMessage(const AcquisitionState& st);

// The message at the end of a run: "Acquisition finished", followed, when
// some of the run's records could not be written, by a line that says how
// many of each kind.
std::string RunFinishedMessage(const AcquisitionState& st);

// The line that says the end of a run where it is seen without a click
// (standard error, the status line): how the run ended (`ending`, such as
// "Acquisition stopped"), then how many records could not be written, or
// that every record was.
std::string RunEndLine(const AcquisitionState& st, const std::string& ending);

}  // namespace vondrel
