// The APT line formats as the adaptor cards see them: the one definition of the line and
// word constants, for the station and the tools.
//
// A NOAA line is 2080 words sent at 4160 words per second; the cards digitise it at
// 4800 samples per second, so one line is 2400 samples and two lines pass each second.
#pragma once

#include <cstdint>

namespace apt {

constexpr int kSampleRate = 4800;   // adaptor samples per second
constexpr int kLineSamples = 2400;  // samples per line at kSampleRate
constexpr int kWordsPerLine = 2080;
constexpr int kWordRate = 4160;
constexpr int kLinesPerSecond = 2;
constexpr double kSubcarrierHz = 2400.0;
constexpr int kMinAudioRate = 8000;  // below this the subcarrier's sidebands do not fit
// Above this no receiver's audio goes; a header that claims more is damaged or not audio.
constexpr int kMaxAudioRate = 384000;

// Word positions inside a NOAA line (first word of each part; each part runs to the next).
namespace noaa {
constexpr int kSyncA = 0;         // 4 low words, 7 cycles of 1040 Hz (2 high, 2 low), 7 low
constexpr int kSpaceA = 39;       // 47 words, minute markers every 120 lines
constexpr int kChannelA = 86;     // 909 words of picture
constexpr int kTelemetryA = 995;  // 45 words, one wedge of a 16-wedge frame per 8 lines
constexpr int kSyncB = 1040;      // 4 low words, 7 pulses at 832 per second (3 high, 2 low)
constexpr int kSpaceB = 1079;
constexpr int kChannelB = 1126;
constexpr int kTelemetryB = 2035;
constexpr int kPictureWords = 909;
constexpr int kSyncWords = 39;       // each sync, A or B
constexpr int kSpaceWords = 47;      // each space
constexpr int kTelemetryWords = 45;  // each telemetry column
constexpr int kChannelWords = 1040;  // a channel's half of the line: sync to telemetry's end
constexpr int kWedgeLines = 8;
constexpr int kFrameLines = 128;  // 16 wedges of 8 lines
constexpr int kMinuteLines = 120;
// The parts follow one another and fill the line.
static_assert(kSpaceA == kSyncA + kSyncWords && kChannelA == kSpaceA + kSpaceWords &&
              kTelemetryA == kChannelA + kPictureWords && kSyncB == kTelemetryA + kTelemetryWords);
static_assert(kSyncB == kChannelWords && kTelemetryB + kTelemetryWords == 2 * kChannelWords &&
              2 * kChannelWords == kWordsPerLine);
static_assert(kLineSamples * kLinesPerSecond == kSampleRate && kWordsPerLine * kLinesPerSecond == kWordRate);
}  // namespace noaa

}  // namespace apt
