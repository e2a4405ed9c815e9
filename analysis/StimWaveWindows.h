#pragma once
// The windows of the three periodic stimulus waves (sine, chirp, photometry). Each is its form
// alone: no core dialog bears their names and nothing reads or sets their controls; the
// stimulus editor edits the same values on its own pages.
#include "app/CoreDialog.h"

namespace StimWaveTitles {
constexpr const char* kSinewave = "Sinewave";
constexpr const char* kChirpwave = "Chirpwave";
constexpr const char* kPhotometryWave = "Photometry Wave";
}  // namespace StimWaveTitles

// The program's registration keeps a window's keyed controls hidden until the window shows the
// ones it uses; a form bound to nothing uses all of them, from the moment the GUI is ready.
void ShowAllControlsWhenReady(CoreDialog* window);
// A form's captions and buttons keep the width of their texts (within their maximum), and the
// window at least the size that this needs.
void KeepTextsWhole(CoreDialog* window);

class Sinewave : public CoreDialog {
    Q_OBJECT
public:
    explicit Sinewave(ActionPool* program);
};

class Chirpwave : public CoreDialog {
    Q_OBJECT
public:
    explicit Chirpwave(ActionPool* program);
};

class PhotometryWave : public CoreDialog {
    Q_OBJECT
public:
    explicit PhotometryWave(ActionPool* program);
};
