// The Export command and the real-time effect parameter editor as the studio
// runs them: their boxes on the application's dialog host, the export's busy
// state and progress on the mixing page, and the edited effect setting sent
// to the mixer at once. User-interface thread.
#pragma once

namespace korvan {

class CKorvanApp;

// The Export command; playback stops first.
void RunStudioExport(CKorvanApp& app);

// The editor on the current preset, in runs that forced the effects on.
void RunStudioFxParameterDialog(CKorvanApp& app);

}  // namespace korvan
