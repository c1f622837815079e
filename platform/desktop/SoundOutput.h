#pragma once

#include <memory>
#include <string>

namespace platform {

struct ErrorInfo;

// Plays the program's short event sounds (a clipping taken in, a clipping pasted): the
// one road from code below the interface to the loudspeakers.
//
//     auto sound = platform::SoundOutput::shared()->load(folder + "/Pop.wav", &error);
//     sound->setVolume(0.5f);
//     sound->play();   // returns at once
//
// Which implementation answers is chosen once per process, through `setShared`:
//   - the application sets `CanberraSoundOutput` (sound/CanberraSoundOutput.h): the
//     desktop's event-sound service;
//   - tests set a `FakeSoundOutput` (fake/FakeSoundOutput.h) that records every play;
//   - until someone sets one, sounds load (so a broken file still shows) and play silently.
//
// A machine without a sound device (a CI runner, a muted session) is no error: play()
// just makes no sound. Sounds may be played from any thread.
class SoundOutput {
public:
    class Sound {
    public:
        virtual ~Sound() = default;

        // The file's playing time in seconds.
        virtual double duration() const = 0;
        // Linear gain: 1 plays the file as recorded, 0 is silent, above 1 louder as far as
        // the output allows. Negative and NaN values are kept as 0.
        virtual float volume() const = 0;
        virtual void setVolume(float volume) = 0;
        // Starts the sound at the volume set now and returns at once. A play while the
        // sound still sounds starts it again from the beginning.
        virtual void play() = 0;
    };

    virtual ~SoundOutput() = default;

    // The sound of the WAVE file at `path` (PCM, any rate and channel count). Null, with
    // *error, when the file can't be read (POSIX's domain, errno) or is no such file
    // (domain "platform.WaveFile").
    virtual std::shared_ptr<Sound> load(const std::string& path, ErrorInfo* error = nullptr) = 0;

    // The implementation in use. Holding the pointer keeps it alive through a `setShared`.
    static std::shared_ptr<SoundOutput> shared();
    // Chooses the implementation; nullptr goes back to the silent stand-in.
    static void setShared(std::shared_ptr<SoundOutput> output);
};

// Keeps the volume rule of SoundOutput::Sound: negative and NaN become 0.
float soundVolume(float volume);

} // namespace platform
