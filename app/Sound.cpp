#include "app/Sound.h"

#include "platform/BoardSound.h"

#include <QDebug>
#include <QPointer>

#include <cmath>

namespace {
QPointer<Sound> gSound;
}

Sound::Sound()
{
    if (!gSound)
        gSound = this;
    mRetry.setSingleShot(true);
    mRetry.setInterval(kRetryMs);
    connect(&mRetry, &QTimer::timeout, this, &Sound::retryOff);
    // A failed switch-off may come from the core thread: the retry is armed on ours.
    connect(this, &Sound::sigOn, this, &Sound::scheduleRetry, Qt::QueuedConnection);
}

Sound::~Sound() = default;

void Sound::on(bool b)
{
    if (!mOn || b) {
        mOn = b;
        return;
    }
    const int32_t status = BoardSound::StopSound();
    if (status > 0) {
        emit sigOn(false);  // stays on until the board has stopped the tone
        return;
    }
    mOn = false;
}

void Sound::scheduleRetry(bool)
{
    if (!mRetry.isActive()) {
        mRetries = 0;
        mRetry.start();
    }
}

void Sound::retryOff()
{
    if (!mOn)
        return;
    const int32_t status = BoardSound::StopSound();
    if (status <= 0) {
        mOn = false;
        mRetries = 0;
        return;
    }
    if (++mRetries < kMaxRetries) {
        mRetry.start();
        return;
    }
    mRetries = 0;
    qWarning().noquote() << QStringLiteral("Sound: the interface board did not stop the tone (status %1)").arg(status);
}

void Sound::output(double resist)
{
    if (!BoardSound::IsOpen() || !mOn)
        return;
    // A resistance that is no number (an open or shorted pipette) gives silence.
    if (mFreq == 0 || mVol == 0 || !std::isfinite(resist)) {
        BoardSound::SetSoundOutput(0, 0);
        return;
    }
    BoardSound::SetSoundOutput(mFreq * resist, mVol / 100.0);
}

void Sound::setFreq(int n)
{
    if (n >= 0)
        mFreq = n;
}

void Sound::setVol(int n)
{
    if (n >= 0)
        mVol = n;
}

void Sound::Off()
{
    Sound* s = gSound.data();
    if (s && s->mOn)
        s->on(false);
}
