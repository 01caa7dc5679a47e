/*
 * Drives one take from the sound input to a track, steered by a few state flags. StartRecording
 * opens the device, creates the file and queues the buffers; a returned buffer passes through
 * OnBufferDone to HandleReturned, which writes it and queues it again while `recording` is true.
 * Once that flag is false the same path drains the queue, and the last buffer back closes and
 * trims the file. Saving moves the temporary file to the chosen path, and PlaceSavedTrack builds a
 * track from there. EnterStudio must succeed before recording or playing, and `recording` must be
 * cleared before the device is closed.
 */
#include "Mains/recording_studio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/trim_silence.h"
#include "Engine/song.h"
#include "Engine/trk.h"
#include "Mains/file_box.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/message_box.h"
#include "platform/process_settings.h"
#include "platform/string_table.h"
#include "platform/virtual_keys.h"

namespace korvan {

namespace {

constexpr int kMsgSaveTitle = 212;
constexpr int kMsgDifferentName = 66;
constexpr int kMsgRenameFailed = 67;
constexpr int kMsgOutOfMemory = 68;
constexpr int kMsgNoTempFile = 69;
constexpr int kMsgNoTrimFile = 70;
constexpr int kMsgTrimFailed = 71;
constexpr int kMsgTrimRemove = 72;
constexpr int kMsgWriteFailed = 78;
constexpr int kMsgResetFailed = 90;
constexpr int kMsgTooSilent = 93;
constexpr int kMsgPrepareFailed = 94;
constexpr int kMsgNothingRecorded = 95;
constexpr int kMsgNoTrack = 108;
constexpr int kMsgNoEmptyPad = 109;
constexpr int kMsgNoWindow = 110;
constexpr const char* kCannotCreateCaption = "Cannot create input file!";
constexpr const char* kWaveFilter = "Wav Files (*.wav)|*.wav||";
// Sample value per step of the level display: 32767 / 3276 gives 10, so the count shown runs from
// 0 to 10, and a peak of 10000 shows 3.
constexpr int kLevelStep = 3276;
constexpr double kTrimWindow = 0.025;
constexpr double kTrimPreRoll = 0.01;
constexpr double kTrimPostRoll = 0.25;

// Compares after resolving links, `.` and `..`, so two spellings of one file match;
// weakly_canonical also accepts a path whose tail does not exist yet. If either path cannot be
// resolved, plain text comparison decides.
bool SamePath(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    if (ea || eb) return a == b;
    return ca == cb;
}

// Moves the take to `to`, replacing a file there only once the move cannot
// fail any more: a rename on the same disk, else a copy that lands whole.
bool MoveTake(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    CDiskFile source;
    if (!source.Open(from, CDiskFile::modeRead)) return false;
    const CReplaceResult copied = ReplaceFileAtomically(to, [&source](CFile& out) {
        std::vector<uint8_t> block(65536);
        for (;;) {
            const size_t n = source.Read(block.data(), block.size());
            if (n == 0) return true;
            out.Write(block.data(), n);
        }
    });
    source.Close();
    if (!copied) return false;
    std::remove(from.c_str());
    return true;
}

// The largest absolute sample of 16-bit little-endian PCM.
int LargestSample(const uint8_t* bytes, size_t count) {
    int largest = 0;
    // An odd byte at the end is skipped, since `i + 1` must still lie inside the buffer. Bytes
    // 0x18 0xFC make 0xFC18, which int16_t reads as -1000 and the absolute value turns into 1000.
    for (size_t i = 0; i + 1 < count; i += 2) {
        const int v = int16_t(uint16_t(bytes[i] | (bytes[i + 1] << 8)));
        largest = std::max(largest, v < 0 ? -v : v);
    }
    // -32768 has the absolute value 32768, which does not fit the int16_t `peak`, so the result is
    // capped at 32767.
    return std::min(largest, 32767);
}

}  // namespace

CRecordingStudio::CRecordingStudio(CRecordingStudioHost host) : host_(std::move(host)) {}

// buffers_ is declared after input_ and so destroyed before it; the device must let go of the
// buffers in this body. No trimming runs here, as WriteRecordFile is bypassed.
CRecordingStudio::~CRecordingStudio() {
    if (player_) player_->Stop();
    if (input_ && deviceOpen) {
        input_->Reset();
        input_->Close();
    }
    // A take cut short by the program's end still gets its lengths.
    file_.Finish();
}

bool CRecordingStudio::Open(bool withHelp, int pad, bool menuBefore) {
    help = withHelp;
    dialogPad = pad;
    fromMenu = menuBefore;
    shown = true;
    if (CStudioPageView* view = View()) view->DrawPage(help);
    return EnterStudio();
}

bool CRecordingStudio::EnterStudio() {
    if (host_.stopVoices) host_.stopVoices();
    if (host_.closeMixer) host_.closeMixer();
    haveRecording = false;
    haveSaved = false;
    haveTake = false;
    recPath = host_.tempWave.empty() ? host_.progDir + "temp.wav" : host_.tempWave;
    // Devices and buffers are made once and kept for later visits. If no input can be made,
    // studioReady stays false and the next entry tries again; a missing player only prevents
    // playback.
    if (!studioReady) {
        input_ = host_.makeInput ? host_.makeInput() : MakeSystemWaveInput();
        if (!input_) {
            ShowErrorById(kMsgNoWindow);
            return false;
        }
        player_ = host_.makePlayer ? host_.makePlayer() : MakeSystemSoundPlayer();
        for (size_t i = 0; i < buffers_.size(); ++i) {
            buffers_[i].id = i;
            buffers_[i].data.assign(kBufferBytes, 0);
        }
        studioReady = true;
    }
    return true;
}

// ---- recording -----------------------------------------------------------------

void CRecordingStudio::StartRecording() {
    if (!studioReady || recording) return;
    // The player may still be reading recPath, which step 1 is about to create anew.
    StopPlayback();
    format_ = CWaveInFormat{};
    if (!input_->Open(format_)) {
        // Said, rather than a Record button that does nothing.
        ShowInfo(
            "No sound input could be opened for recording: check that a recording "
            "device is connected and not in use by another program.");
        return;
    }
    // Set before the file is created, because CloseDevice does nothing while this is false and the
    // failure path below relies on it.
    deviceOpen = true;
    if (WriteRecordFile(1) != 0) {
        CloseDevice();
        return;
    }
    writeFailed = false;
    peak = 0;
    buffersWritten = 0;
    tooSilent = false;
    bool queuedAll = true;
    // queued_ holds pointers into buffers_, whose elements never move. Only buffers the device
    // accepted are listed, and a single refusal gives up the whole start.
    for (CWaveInBuffer& buffer : buffers_) {
        if (!input_->Prepare(buffer) || !input_->AddBuffer(buffer)) {
            queuedAll = false;
            break;
        }
        queued_.push_back(&buffer);
    }
    buffersQueued = int(queued_.size());
    if (!queuedAll || !input_->Start()) {
        ShowErrorById(kMsgPrepareFailed);
        // Nothing was recorded: the file is closed as it stands, not trimmed.
        input_->Reset();
        input_->Close();
        deviceOpen = false;
        // The buffers are dropped by hand rather than through OnBufferDone, so HandleReturned
        // neither writes nor trims. `done` is cleared for the next start, and late messages find
        // the queue empty.
        for (CWaveInBuffer* buffer : queued_) buffer->done = false;
        queued_.clear();
        buffersQueued = 0;
        file_.Finish();
        return;
    }
    recording = true;
    haveRecording = true;
    if (CStudioPageView* view = View()) view->ShowButton(CStudioPageView::recordButton, true);
}

// The id is not used: a message only prompts a look at the front of the queue, and one call may
// take several buffers or none. If the second buffer is done while the first is still out, nothing
// happens; once the first is done, both are taken in turn.
void CRecordingStudio::OnBufferDone(uintptr_t) {
    // Buffers are taken in the order the device fills them, whatever the
    // order their messages come in.
    while (!queued_.empty() && queued_.front()->done) {
        CWaveInBuffer& buffer = *queued_.front();
        queued_.pop_front();
        buffer.done = false;
        buffersQueued = int(queued_.size());
        HandleReturned(buffer);
    }
}

bool CRecordingStudio::Requeue(CWaveInBuffer& buffer) {
    if (!input_->Prepare(buffer) || !input_->AddBuffer(buffer)) return false;
    queued_.push_back(&buffer);
    buffersQueued = int(queued_.size());
    return true;
}

void CRecordingStudio::HandleReturned(CWaveInBuffer& buffer) {
    input_->Unprepare(buffer);
    if (recording) {
        if (WriteRecordFile(2, &buffer) != 0) {
            // What was written so far stays a take of its own.
            recording = false;
            // Keeps the buffers drained by CloseDevice from being written after the one that
            // failed. `recording` is already false, so they are not queued again and the last one
            // finishes the file.
            writeFailed = true;
            haveTake = true;
            input_->Reset();
            CloseDevice();
            ShowIdleButtons();
            ShowErrorById(kMsgWriteFailed);
            return;
        }
        // The flag was set by an earlier buffer, so the take ends one written buffer after the
        // limit was passed. Step 3 then closes the file without trimming it.
        if (tooSilent) {
            if (!input_->Reset()) {
                WriteRecordFile(3);
                ShowErrorById(kMsgResetFailed);
            } else {
                recording = false;
                haveTake = true;
            }
            recording = false;
            CloseDevice();
            ShowIdleButtons();
            ShowErrorById(kMsgTooSilent);
            return;
        }
        if (!Requeue(buffer)) {
            recording = false;
            haveTake = true;
            input_->Reset();
            CloseDevice();
            ShowIdleButtons();
            ShowErrorById(kMsgPrepareFailed);
            return;
        }
        // With full buffers the 141st one written passes the limit, after about 11.5 seconds.
        // `peak` is the maximum of the whole take, so one sample of 10000 or more by then keeps
        // this check from firing for the rest of it.
        if (buffersWritten > kSilentBuffers && peak < kLoudPeak) tooSilent = true;
        return;
    }
    // The device is being stopped: every buffer but the last is written,
    // and the last one back finishes the file.
    const bool last = queued_.empty();
    // OnBufferDone has already taken this buffer out, so `last` means that none is left. With A, B
    // and C outstanding, A and B are written and C only triggers step 3.
    if (!writeFailed && !last) WriteRecordFile(2, &buffer);
    if (last) WriteRecordFile(3);
}

// Closes the input and drains the queue; a second call returns at once. `recording` must be false
// by now, or drained buffers would be queued on a closed device.
void CRecordingStudio::CloseDevice() {
    if (!deviceOpen) return;
    // Buffers still with the device come back first, so the file is finished.
    bool outstanding = false;
    for (const CWaveInBuffer* buffer : queued_) outstanding = outstanding || !buffer->done;
    if (outstanding) input_->Reset();
    input_->Close();
    deviceOpen = false;
    // Takes the returned buffers now instead of waiting for their messages, so the last of them
    // finishes the file before the caller goes on. Messages arriving later find the queue empty.
    OnBufferDone(0);
}

void CRecordingStudio::StopRecording() {
    StopPlayback();
    if (deviceOpen && recording) {
        if (!input_->Reset()) {
            WriteRecordFile(3);
            ShowErrorById(kMsgResetFailed);
        } else {
            haveTake = true;
        }
        recording = false;
    }
    CloseDevice();
    ShowIdleButtons();
}

// Steps 1 and 3 return the number of a message already shown to the user, while step 2 returns a
// plain 1 and leaves any message to its caller.
int CRecordingStudio::WriteRecordFile(int step, const CWaveInBuffer* buffer) {
    switch (step) {
        case 1: {
            const int result = file_.Create(recPath, format_);
            if (result != 0) {
                ShowErrorById(result);
                if (result == CRecordFile::kMsgCannotCreate)
                    ShowMessage(kCannotCreateCaption, recPath);
            }
            return result;
        }
        case 2: {
            if (!buffer) return 1;
            const uint32_t count = std::min<uint32_t>(buffer->bytesRecorded, buffer->data.size());
            // A buffer handed back before anything reached it holds nothing.
            if (count == 0) return 0;
            if (!file_.Write(buffer->data.data(), count)) return 1;
            const int largest = LargestSample(buffer->data.data(), count);
            peak = int16_t(std::max<int>(peak, largest));
            if (CStudioPageView* view = View()) view->ShowLevelCount(largest / kLevelStep);
            ++buffersWritten;
            return 0;
        }
        case 3: {
            // Makes the step repeatable: the failed-reset paths call it directly and the drain may
            // call it again, so a file already closed counts as success.
            if (!file_.IsOpen()) return 0;
            const int result = file_.Finish();
            if (result != 0) {
                ShowErrorById(result);
                return result;
            }
            // A take stopped for silence is left as recorded. The result of TrimRecording is
            // ignored, since it shows its own message and the take still counts as finished.
            if (!tooSilent) {
                if (host_.waitCursor) host_.waitCursor(true);
                TrimRecording();
                if (host_.waitCursor) host_.waitCursor(false);
            }
            return 0;
        }
        default:
            return 1;
    }
}

// Trims into a second file beside the take and renames it over the original only when both the
// trimming and the closing of the output succeeded; on failure recPath keeps the untrimmed take.
// The recording must be finished first, since it is read back here as a complete wave file.
int CRecordingStudio::TrimRecording() {
    const CProcessSettings& settings = GetProcessSettings();
    // "Gain" and "Silence" of the performance settings.
    const double gain = settings.silenceLevel;
    const double silence = settings.silenceTime;
    // Both settings at zero switch trimming off; with just one of them at zero it still runs.
    if (gain == 0 && silence == 0) return 0;
    std::error_code error;
    if (!std::filesystem::is_regular_file(recPath, error)) {
        ShowErrorById(kMsgNoTempFile);
        return kMsgNoTempFile;
    }
    CAudioObject* input = AudioObjectCreateFileIn(recPath);
    if (!input ||
        (AudioObjectError(input) != soundSuccess && AudioObjectError(input) != soundNoData)) {
        if (input) AudioObjectClose(input);
        ShowErrorById(kMsgOutOfMemory);
        return kMsgOutOfMemory;
    }
    // A take of no samples has nothing to trim.
    if (AudioObjectError(input) == soundNoData || input->valueCount == 0) {
        AudioObjectClose(input);
        return 0;
    }
    // temp.wav gives temp.wav.trimmed.wav in the same folder, which keeps the final rename on one
    // disk.
    const std::string trimmedPath = recPath + ".trimmed.wav";
    CAudioObject* output = AudioObjectCreateFileOut(input->format, trimmedPath, fileTypeWav);
    if (!output || AudioObjectError(output) != soundSuccess) {
        if (output) AudioObjectClose(output);
        AudioObjectClose(input);
        std::remove(trimmedPath.c_str());
        ShowErrorById(kMsgNoTrimFile);
        return kMsgNoTrimFile;
    }
    CTrimSettings trim;
    trim.silence = silence;
    trim.window = kTrimWindow;
    trim.preRoll = kTrimPreRoll;
    trim.postRoll = kTrimPostRoll;
    trim.gain = gain;
    const int result = TrimSilence(input, output, trim);
    AudioObjectClose(input);
    const int closed = AudioObjectClose(output);
    if (result != soundSuccess || closed != soundSuccess) {
        // The take stays as it was recorded.
        std::remove(trimmedPath.c_str());
        ShowErrorById(kMsgTrimFailed);
        return kMsgTrimFailed;
    }
    // The rename replaces the untrimmed take in one step.
    if (std::rename(trimmedPath.c_str(), recPath.c_str()) != 0) {
        ShowErrorById(kMsgTrimRemove);
        return kMsgTrimRemove;
    }
    return 0;
}

// ---- playing -------------------------------------------------------------------

void CRecordingStudio::PlayRecording() {
    if (!studioReady || recording) return;
    if (!haveTake || !player_ || !player_->Play(recPath, false)) {
        ShowIdleButtons();
        return;
    }
    playing = true;
    if (CStudioPageView* view = View()) view->ShowButton(CStudioPageView::playButton, true);
    // The end of the sound is found by asking every 500 ms, so `playing` can outlast it by about
    // half a second.
    if (host_.setTimer) host_.setTimer(kPlayTimer, kPlayPollMs);
}

void CRecordingStudio::OnPollTimer() {
    if (playing && player_ && player_->IsPlaying()) return;
    StopPlayback();
    ShowIdleButtons();
}

void CRecordingStudio::StopPlayback() {
    if (player_) player_->Stop();
    if (playing && host_.killTimer) host_.killTimer(kPlayTimer);
    playing = false;
}

// ---- saving and leaving ------------------------------------------------------------

int CRecordingStudio::SaveRecording() {
    if (!haveRecording) {
        ShowErrorById(kMsgNothingRecorded);
        return 0;
    }
    CFileBoxOptions options;
    options.kind = CFileBoxOptions::Kind::save;
    options.title = LoadStringById(kMsgSaveTitle);
    options.filter = kWaveFilter;
    options.defaultExtension = ".wav";
    options.firstFolder = host_.progDir + "Tracks/Wav/";
    options.fileMustExist = false;
    options.overwritePrompt = true;
    // Repeats only when the chosen file is the temporary take itself, which the next recording
    // would overwrite. Cancelling, an empty choice and a failed move all return 0 with the take
    // still unsaved.
    for (;;) {
        CFileBoxModel box(options);
        if (!host_.runFileBox || !host_.runFileBox(box)) return 0;
        const std::string chosen = box.ChosenPath();
        if (chosen.empty()) return 0;
        if (SamePath(chosen, recPath)) {
            ShowErrorById(kMsgDifferentName);
            continue;
        }
        if (!MoveTake(recPath, chosen)) {
            ShowErrorById(kMsgRenameFailed);
            return 0;
        }
        // The move has used up the temporary file, so a second save would have nothing to move.
        // `haveSaved` and savedPath carry the take on to LoadToMix and Back.
        haveRecording = false;
        haveSaved = true;
        savedPath = chosen;
        return 1;
    }
}

bool CRecordingStudio::PlaceSavedTrack(int pad) {
    CSong* song = host_.song ? host_.song() : nullptr;
    if (!song) return false;
    if (host_.waitCursor) host_.waitCursor(true);
    std::unique_ptr<CTrk> track;
    int result = -1;
    try {
        track = std::make_unique<CTrk>();
        result = track->CreateFromWaveAtTempo(
            savedPath,
            std::clamp(double(song->tempo), double(CSong::kTempoLow), double(CSong::kTempoHigh)));
    } catch (const CMemoryException&) {
        result = -1;
    } catch (const std::bad_alloc&) {
        result = -1;
    }
    if (host_.waitCursor) host_.waitCursor(false);
    if (result != 0) {
        ShowErrorById(kMsgNoTrack);
        return false;
    }
    int target = pad;
    if (target == kNoPad) {
        // Takes the lowest empty slot: with 0 and 1 filled and 2 empty, target becomes 2 and the
        // loop ends. A pad handed in by the caller skips this search.
        for (int i = 0; i < CSong::kSlots && target == kNoPad; ++i)
            if (song->IsSlotEmpty(i)) target = i;
        if (target == kNoPad) {
            ShowErrorById(kMsgNoEmptyPad);
            return false;
        }
    }
    // `track` keeps ownership when the song refuses it, so returning here frees it; only a result
    // of 0 leads on to release().
    if (song->PlaceTrack(track.get(), target, 1) != 0) {
        ShowErrorById(kMsgNoTrack);
        return false;
    }
    track.release();  // the song owns it now
    if (pad == kNoPad) {
        if (host_.selectTrack)
            host_.selectTrack(target);
        else
            song->SelectTrack(target);
    }
    return true;
}

void CRecordingStudio::LoadToMix() {
    if (Busy()) return;
    // A take not yet saved goes through the save box first, because the track is built from
    // savedPath and not from the temporary file.
    if (!haveSaved) {
        if (!haveRecording) {
            ShowErrorById(kMsgNothingRecorded);
            return;
        }
        SaveRecording();
    } else if (haveRecording) {
        SaveRecording();
    }
    if (!haveSaved) return;
    CloseDevice();
    // The mixing page first, so that it shows the track selected.
    shown = false;
    if (host_.showMixingPage) host_.showMixingPage();
    PlaceSavedTrack(dialogPad);
    LeaveStudio();
}

void CRecordingStudio::Back() {
    if (Busy()) return;
    CloseDevice();
    // Leaving goes on whether or not the take is saved; cancelling the box does not keep the
    // studio open.
    if (haveRecording) SaveRecording();
    shown = false;
    // The dialog's pad outranks `fromMenu`: with a pad given, the studio returns to the mixing
    // page and fills that pad from the saved file.
    if (dialogPad != kNoPad) {
        if (host_.showMixingPage) host_.showMixingPage();
        if (haveSaved) PlaceSavedTrack(dialogPad);
    } else if (fromMenu) {
        if (host_.showMenuPage) host_.showMenuPage();
    } else if (host_.showMixingPage) {
        host_.showMixingPage();
    }
    LeaveStudio();
}

void CRecordingStudio::LeaveStudio() {
    shown = false;
    // Callers close the input device before this, so the studio no longer holds it when the mixer
    // opens again.
    if (host_.reopenMixer) host_.reopenMixer();
}

void CRecordingStudio::Quit() {
    // Works while a take runs, unlike LoadToMix and Back, and offers no save box. StopRecording
    // finishes and trims the file; the calls after it cover playback and the idle studio.
    if (recording) StopRecording();
    StopPlayback();
    CloseDevice();
    LeaveStudio();
    if (host_.quitToExitPage) host_.quitToExitPage();
}

// ---- the page's input -----------------------------------------------------------------

void CRecordingStudio::ShowIdleButtons() {
    CStudioPageView* view = View();
    if (!view) return;
    // Relies on the order of the Button values, from stopButton 0 to backButton 5; help and quit
    // lie beyond and keep their look.
    for (int b = CStudioPageView::stopButton; b <= CStudioPageView::backButton; ++b)
        view->ShowButton(b, false);
}

void CRecordingStudio::Press(int button) {
    if (button == CStudioPageView::noButton) return;
    // While a take records or plays only Stop, help and quit answer.
    if (Busy() && button != CStudioPageView::stopButton && button != CStudioPageView::helpButton &&
        button != CStudioPageView::quitButton)
        return;
    pressed_ = button;
    if (CStudioPageView* view = View()) view->ShowButton(button, true);
}

void CRecordingStudio::Release() {
    const int button = pressed_;
    // Cleared before Act, which can open the save box, so a second release arriving meanwhile does
    // nothing. The pointer's position is not checked: letting go anywhere triggers the pressed
    // button.
    pressed_ = CStudioPageView::noButton;
    if (button == CStudioPageView::noButton) return;
    // Unlit before Act, since StartRecording and PlayRecording light their own button again to
    // show that they are running.
    if (CStudioPageView* view = View()) view->ShowButton(button, false);
    Act(button);
}

void CRecordingStudio::Act(int button) {
    switch (button) {
        case CStudioPageView::stopButton:
            StopRecording();
            break;
        case CStudioPageView::playButton:
            PlayRecording();
            break;
        case CStudioPageView::recordButton:
            StartRecording();
            break;
        case CStudioPageView::loadToMixButton:
            LoadToMix();
            break;
        case CStudioPageView::saveButton:
            SaveRecording();
            break;
        case CStudioPageView::backButton:
            Back();
            break;
        case CStudioPageView::helpButton:
            help = !help;
            if (CStudioPageView* view = View()) {
                view->DrawPage(help);
                if (recording) view->ShowButton(CStudioPageView::recordButton, true);
                if (playing) view->ShowButton(CStudioPageView::playButton, true);
            }
            break;
        case CStudioPageView::quitButton:
            Quit();
            break;
        default:
            break;
    }
}

bool CRecordingStudio::HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN: {
            // A held key acts once; otherwise holding space would switch between play and stop
            // over and over.
            if (KeyIsRepeat(lParam)) return true;
            const bool ctrl = host_.ctrlDown && host_.ctrlDown();
            int button = CStudioPageView::noButton;
            if (wParam == VK_SPACE)
                button = Busy() ? CStudioPageView::stopButton : CStudioPageView::playButton;
            else if (wParam == VK_BACK)
                button = CStudioPageView::backButton;
            else if (ctrl && wParam == 'R')
                button = CStudioPageView::recordButton;
            else if (ctrl && wParam == 'L')
                button = CStudioPageView::loadToMixButton;
            else if (ctrl && wParam == 'S')
                button = CStudioPageView::saveButton;
            else if (!ctrl && wParam == 'Q')
                button = CStudioPageView::quitButton;
            // A key is a press and a release in the middle of its button.
            Press(button);
            Release();
            return true;
        }
        case WM_MOUSEMOVE:
            if (CStudioPageView* view = View()) {
                if (host_.tooltipsOn && host_.tooltipsOn())
                    view->Hover(PointParamX(lParam), PointParamY(lParam));
                else
                    view->HideTooltip();
            }
            return true;
        case WM_LBUTTONDOWN:
            if (CStudioPageView* view = View()) view->HideTooltip();
            Press(View() ? View()->HitButton(PointParamX(lParam), PointParamY(lParam))
                         : CStudioPageView::noButton);
            return true;
        case WM_LBUTTONUP:
            Release();
            return true;
        case WM_TIMER:
            if (wParam != kPlayTimer) return false;
            OnPollTimer();
            return true;
        default:
            return false;
    }
}

}  // namespace korvan
