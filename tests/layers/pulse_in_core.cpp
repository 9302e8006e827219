// Must not compile: PulseAudio belongs to the platform backends.
#include <pulse/pulseaudio.h>
