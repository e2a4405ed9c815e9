/*
 * One raw string constant holds the limits, and one function builds a second text from it when
 * called, so an edit to the constant reaches both texts. The second text differs only by two more
 * sections in front of the "CFastTaus" title, which is located by searching for it. The gains in
 * those sections are written out and not computed, so a change to the 10 pF gain limits must be
 * carried over by hand. Both texts keep the token @TRACKMAX@ in the "CCTrackMax" line as it
 * stands. Everything between the raw string's delimiters is content, including indentation and
 * anything that looks like a comment.
 */
#pragma once
// A complete range file of the KORV 4 self-test, shared by its tests and its benchmark.

#include <string>

namespace korv4range {

// The file of a CC-fast amplifier on a PLIX 2, with the rows its example leaves out filled in
// ("#" is the plus-minus sign).
inline const char* const kRangeFile = R"(Test Protocol - Version 9.8
CFast Table:
 med,  10 kHz  5E-13/4.5E-12
 med,  30 kHz  6.6E-13/6E-12
 high, 30 kHz  2.6E-13/2.4E-12
HFCal:
 med  0/0.02
 high 0/0.025
Test Results:
MuxTransfer
 Gain -0.01/0.01    Offset <5    Noise <0.5
 Gain -0.01/0.01    Offset <5    Noise <0.5
 Gain 1.0 # 0.05    Offset <5    Noise <0.3
 Gain 1.0 # 0.05    Offset <5    Noise <0.5
Filter1 Response
 Gain 1.0 # 2%      Offset <10   Noise <0.2
 Fo 90000/110000    Q 0.5/0.7
 Gain 1.0 # 2%      Offset <10   Noise <0.2
 Fo 27000/33000     Q 0.5/0.7
 Gain 1.0 # 2%      Offset <10   Noise <0.2
 Fo 9000/11000      Q 0.5/0.7
 Gain 1.0 # 2%      Offset <10   Noise <0.2
 Fo 27000/33000     Q 0.5/0.7
Probe Offset Dac
 Min -1100/-900   Max 900/1100   Offset <2   Noise <0.1
 Min -1100/-900   Max 900/1100
Slow Tau
 Tau 40/26     Amp 0.11/0.19     Base 0.79/0.91
 Tau 47/70     Amp -0.19/-0.11   Base 1.09/1.21
 Tau 320/480   Amp 0.11/0.19     Base 0.79/0.91
 Tau 800/1200  Amp -0.19/-0.11   Base 1.09/1.21
HF Comp
 Gain 0.9/1.1   Offset <5   Noise <0.5
 Gain 0.9/1.1   Offset <5   Noise <0.5
 Gain 0.9/1.1   Offset <5   Noise <0.5
HF  Gain 0.95/1.05
Probe To IMon1
 Gain 1.0 # 2%
Output Amp
 Gain 1 # 1%    Offset <3   Noise <0.2
 Gain 2 # 1%    Offset <3   Noise <0.2
 Gain 4 # 1%    Offset <3   Noise <0.2
 Gain 10 # 1%   Offset <3   Noise <0.2
 Gain 20 # 1%   Offset <3   Noise <0.2
 Gain 40 # 1%   Offset <3   Noise <0.2
Output Amp Filter
 Gain 1 # 1%    Offset <3   Noise <0.2
 Gain 1 # 1%    Offset <3   Noise <0.2
 Gain 1 # 1%    Offset <3   Noise <0.2
 Gain 1 # 1%    Offset <3   Noise <0.2
Filter 2
 Gain 1 # 2%    Offset <3   Noise <0.2
 Gain 1 # 2%    Offset <3   Noise <0.2
 Gain 1 # 2%    Offset <3   Noise <0.2
Clipping
 Min -12000/-10000   Max 10000/12000   Offset <5   Noise <1
Mux Source
 Gain 1 # 1%    Offset <3   Noise <0.2
F2 Response
 Fo 318/388     Q 0.47/0.57
 Fo 283/346     Q 0.73/0.89
 Fo 515/629     Q 1.59/1.94
 Fo 4500/5500   Q 0.49/0.6
 Fo 2290/2800   Q 0.69/0.85
 Fo 4500/5500   Q 1.18/1.44
Offset Dac
 Min -1100/-900   Max 900/1100   Offset <3   Noise <0.2
Out 1 pF
 Gain 10 # 5%   Offset <5   Noise <0.5
Out 10 pF
 Gain 10 # 5%   Offset <5   Noise <0.5
Auto Zero
 Fo 1/10        Q 0/1
Stim Buffer
 Gain 1 # 1%    Offset <2   Noise <0.1
Stim Scaling
 Gain -1 # 5%   Offset <2   Noise <0.1
 Gain 1 # 5%    Offset <2   Noise <0.1
Stim Dac And Filter
 Gain -1 # 1%   Offset <2   Noise <0.1
 Gain -1 # 1%   Offset <2   Noise <0.1
Stim Filter
 Fo 90000/110000 Q 0.5/0.7
 Fo 9000/11000   Q 0.5/0.7
CC FeedThru
 Gain 0.9/1.1   Offset <20   Noise <1
CCStepResponse <2E-6
 -3E-6/3E-6
CCVmon Gain 0.98/1.02
CCStim Gain 0.98/1.02
 Gain 0.97/1.03
 Gain 0.96/1.04
G-Leak
 Gain -1.1/-0.9 Offset <5   Noise <0.5
 Gain -11/-9    Offset <5   Noise <0.5
G-Leak FeedThru <0.01
V-ref
 Gain 0.1 # 1%  Offset <2   Noise <0.1
Vp Offset Dac
 Min -220/-180   Max 180/220   Offset <3   Noise <0.2
Stim to 10pF
 Gain <0.01
R Series
 Gain -0.01/0.01    Offset <5   Noise <0.5
 Gain -0.01/0.01    Offset <5   Noise <0.5
 Gain -0.22/-0.18   Offset <5   Noise <0.5
 Gain -1.6/-0.6     Offset <5   Noise <0.5
Rs comp tau
 Tau 5/15   Amp 0.8/1.2   Base -1.6/-0.6
 Tau 50/150 Amp 0.8/1.2   Base -1.6/-0.6
CFastAmp1_10pF
 Gain -0.01/0.01     Offset <5   Noise <0.5
 Gain 0.134/0.164    Offset <5   Noise <0.5
 Gain 0.105/0.129    Offset <5   Noise <0.5
 Gain 0.211/0.258    Offset <5   Noise <0.5
 Gain 0.422/0.516    Offset <5   Noise <0.5
CFastAmp2_10pF
 Gain -0.01/0.01     Offset <5   Noise <0.5
 Gain 0.135/0.165    Offset <5   Noise <0.5
 Gain 0.106/0.129    Offset <5   Noise <0.5
 Gain 0.212/0.259    Offset <5   Noise <0.5
 Gain 0.424/0.518    Offset <5   Noise <0.5
 Gain 0.847/1.035    Offset <5   Noise <0.5
CFastTaus
 Tau 0.5/5   Amp 0.8/1.2   Base <0.1
 Tau 0.5/5   Amp 0.8/1.2   Base <0.1
 Tau 0.5/5   Amp 0.8/1.2   Base <0.1
 Tau 0.5/5   Amp 0.8/1.2   Base <0.1
 Tau 0.5/5   Amp 0.8/1.2   Base <0.1
 Tau 0.5/5   Amp 0.8/1.2   Base <0.1
CSlow
 Gain -0.275/-0.225     Offset <5   Noise <0.5
 Gain -0.55/-0.45       Offset <5   Noise <0.5
 Gain -0.275/-0.225     Offset <5   Noise <0.5
 Gain -0.1375/-0.1125   Offset <5   Noise <0.5
 Gain -0.0688/-0.0563   Offset <5   Noise <0.5
 Gain -0.0344/-0.0281   Offset <5   Noise <0.5
GSeries
 Tau 40/60       Amp 0.4/0.6   Base -0.6/-0.4
 Tau 133/200     Amp 0.4/0.6   Base -0.6/-0.4
 Tau 400/600     Amp 0.4/0.6   Base -0.6/-0.4
 Tau 4000/6000   Amp 0.4/0.6   Base -0.6/-0.4
Rs factor
 Tau 2000/3000   Amp 0.4/0.6   Base -0.6/-0.4
CSlow to 1 pF
 Gain -0.55/-0.45     Offset <5   Noise <0.5
 Gain -0.01/0.01      Offset <5   Noise <0.5
 Gain -0.175/-0.144   Offset <5   Noise <0.5
CSlow to 10 pF
 Gain -0.01/0.01      Offset <5   Noise <0.5
 Gain -0.01/0.01      Offset <5   Noise <0.5
 Gain -0.55/-0.45     Offset <5   Noise <0.5
Dac-0 to Test Input
 Gain 0.1 # 1%  Offset <3   Noise <0.3
Dac-1 to Stim Input
 Gain 1 # 1%    Offset <3   Noise <0.3
VMon to ADC-0/2/4
 Gain 5 # 1%    Offset <9   Noise <9
VMon to Adc-0
 Gain 1 # 2%    Offset <3   Noise <0.3
IMon1 to Adc-1
 Gain 1 # 1%    Offset <3   Noise <0.3
IMon2 to Adc-2
 Gain 1 # 1%    Offset <3   Noise <0.3
VMon to VMonAdc
 Gain 1 # 1%    Offset <3   Noise <0.3
 Gain 10 # 1%   Offset <3   Noise <0.3
IMon2 to IMonAdc
 Gain 1 # 1%    Offset <3   Noise <0.3
DacTest-IC4A  2048
DacTest-IC4B  2047.6
DacTest-IC7A  128
DacTest-IC7B  128
DacTest-IC8A  128
DacTest-IC8B  128
DacTest-IC12A 2048
DacTest-IC12B 2048
DacTest-IC25A 2048
DacTest-IC25B 2048
DacTest-IC34A 2048
DacTest-IC34B 2048
DacTest-IC41A 2048
DacTest-IC41B 2048
DacTest-IC50A 2048
DacTest-IC50B 2048
DacTest-IC56A 2048
DacTest-IC56B
KORV4: Input10M
 Gain 0.3/0.7   Offset <3   Noise <0.3
CMR
 Gain <0.1      Offset <6   Noise <25
Offsets - low : <0.005
        - med : <0.003
        - high: <0.002
ProbeOut -   0V: <10
         -   5V: 4990/5010
         - diff: 4990/5010
Test1pF
 Gain 5.05 # 5%   Offset <3   Noise <0.3
 Gain 505 # 5%    Offset <3   Noise <0.3
 Gain 50.5 # 5%   Offset <3   Noise <0.3
Test10pF
 Gain 5.05 # 5%   Offset <3   Noise <0.3
 Gain 505 # 5%    Offset <3   Noise <0.3
 Gain 5.05 # 5%   Offset <3   Noise <0.3
Noise   - low : <1E-3
               <2E-3
               <3E-3
               <4E-3
        - med : <5E-4
               <6E-4
               <7E-4
               <8E-4
        - high: <1E-4
               <2E-4
               <3E-4
               <4E-4
NoiseTest
 Noise20  <200
 Noise100 <500
Modifications:
FastCC
CC FeedThru
 Gain 0.9/1.1       Offset <20   Noise <1
CCStepResponse <2E-6
 -3E-6/3E-6
CCVmon Gain 0.98/1.02
CCStim Gain 0.98/1.02
 Gain 0.98/1.02
 Gain 0.98/1.02
TrueCC
HF  Gain 0.8/1.2
CC FeedThru
 Gain -1.2/-0.8     Offset <30   Noise <2
CCStepResponse <4E-6
 >0.1
CCGains
 Gain 0.1 # 2%   Offset <5   Noise <1
 Gain 1 # 2%     Offset <5   Noise <1
 Gain 0.1 # 2%   Offset <5   Noise <1
 Gain 1 # 2%     Offset <5   Noise <1
CCTrackMax @TRACKMAX@
CCTracking <1
 <2
 <3
 <4
 <5
 <6
TestDac-S&H
 Gain 1 # 1%    Offset <3   Noise <0.3
 Gain 1 # 1%    Offset <3   Noise <0.3
 Min -11000/-9000   Max 9000/11000   Offset <5   Noise <1
 Min -11000/-9000   Max 9000/11000   Offset <5   Noise <1
ExtCCStim
 Gain 1 # 3%    Offset <3   Noise <0.3
V-ref_x2
 Gain 0.5 # 1%  Offset <2   Noise <0.1
VmonFilter
 Gain -1 # 1%   Offset <2   Noise <0.1
KORV5USB-F1_100kHz_Risetime
 Amp 0.95/1.05  y1 ?/0.1  y2 ?/0.05  y3 ?/0.02
KORV5USB3-F1_100kHz_Risetime
 Amp 0.9/1.1  y1 ?/0.2  y2 ?/0.1  y3 ?/0.04
RefGainTrimDac 100/3995
 100/3995
RefGainTrimSpan <2.4
 <2.6
END of SELFTEST
)";

// The same file for an amplifier that has the 100 pF C-fast range too (option bit 12): the
// rows of both C-fast amplifiers in that range before "CFastTaus". In that range their drive
// reaches the 10 pF capacitor at two thirds of what the 1 pF one gets: two thirds of the
// 10 pF rows.
inline std::string With100pFRange()
{
    // Copies the constant into a string of its own, since the literal behind kRangeFile must not
    // be written to. Each call starts again from the unchanged text, so the sections cannot pile
    // up over several calls, and a test that goes on to edit its result does not disturb another
    // one.
    std::string limits = kRangeFile;
    // Each gain limit is the 10 pF limit times 2/3, rounded to at most four decimals: 0.134/0.164
    // becomes 0.0893/0.1093, and 0.847/1.035 becomes 0.5647/0.69. The first row of each section
    // stays at -0.01/0.01, and the offset and noise limits are not scaled either. The rows carry
    // no label, so their order alone pairs them with the 10 pF rows: five for the first amplifier
    // and six for the second. The text begins with a title and ends with a line break, which keeps
    // the title that follows it at the start of its own line.
    const std::string rows = R"(CFastAmp1_100pF
 Gain -0.01/0.01       Offset <5   Noise <0.5
 Gain 0.0893/0.1093    Offset <5   Noise <0.5
 Gain 0.070/0.086      Offset <5   Noise <0.5
 Gain 0.1407/0.172     Offset <5   Noise <0.5
 Gain 0.2813/0.344     Offset <5   Noise <0.5
CFastAmp2_100pF
 Gain -0.01/0.01       Offset <5   Noise <0.5
 Gain 0.09/0.11        Offset <5   Noise <0.5
 Gain 0.0707/0.086     Offset <5   Noise <0.5
 Gain 0.1413/0.1727    Offset <5   Noise <0.5
 Gain 0.2827/0.3453    Offset <5   Noise <0.5
 Gain 0.5647/0.69      Offset <5   Noise <0.5
)";
    // The search text includes the line break, so it matches only where the title ends its line,
    // and the rows go in directly before its first letter. This title occurs once in the file,
    // which makes it a usable anchor; "CC FeedThru", for example, stands there three times and a
    // search would stop at the first. If the title is renamed or gains a trailing blank, find
    // returns npos and insert throws std::out_of_range, so the mistake shows up as an exception
    // and not as a text without the 100 pF rows.
    limits.insert(limits.find("CFastTaus\n"), rows);
    // The caller gets a string of its own and has to keep it alive for as long as it uses a
    // pointer from c_str(). kRangeFile differs in this: it points to a literal that lasts for the
    // whole program.
    return limits;
}

}  // namespace korv4range
