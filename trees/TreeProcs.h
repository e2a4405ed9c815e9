#pragma once
// Procedures of higher layers that the stimulus, analysis and solution trees call. The
// program fills them at start-up (the trees may not include those layers); an unset entry
// falls back to the least behaviour named at each entry.
#include "trees/TreeNode.h"

#include <QByteArray>
#include <QString>

class Tree;

namespace TreeProcs {

struct Procs {
    // The running program's version text (unset: the application's version).
    QByteArray (*versionText)() = nullptr;
    // Pool files shipped in the program's folder for the amplifier kind (unset: none).
    QString (*defaultStimFile)() = nullptr;
    QString (*defaultOnlFile)() = nullptr;
    // Asks the user for a file (unset: nothing is chosen).
    bool (*selectFile)(QString& path, const QString& filter, int mode, const QString& caption) = nullptr;

    // Acquisition engine: the full sequence check and the segment-duration check set the
    // valid byte (unset: not run); the channel pass and the duration arithmetic have a
    // built-in least form (StimSweepLeast) used while they are unset.
    bool (*checkSequence)(Tree* tree, TreeNode sequence, QByteArray& message, int mode, bool quiet) = nullptr;
    bool (*checkSegmentDurations)(TreeNode sequence, int mode, bool& flag, QByteArray& message) = nullptr;
    void (*scanChannels)(TreeNode root) = nullptr;
    TreeNode (*channelStimChannel)(TreeNode channel, TreeNode sequence) = nullptr;
    double (*maxStimDuration)(TreeNode sequence) = nullptr;
    double (*maxChannelDuration)(TreeNode sequence, TreeNode channel) = nullptr;

    // Recording tree: trace slot from its stored kind and channel parts and back
    // (unset: the stored channel part is the slot, kind 0).
    int (*slotOrDefault)(int kind, int slot) = nullptr;
    void (*slotLabelParts)(int slot, int& kind, int& channelPlusOne) = nullptr;

    // Graphics: the marker colour code 36..51 nearest to a colour given by its 8-bit red,
    // green and blue (unset: the entry keeps its default colour).
    int (*nearestMarkerColor)(int red, int green, int blue) = nullptr;

    // Analysis store and the analysis export modules, reset when the analysis pool is built.
    void (*resetAnalysisStore)() = nullptr;
    bool (*reallocateAnalysisStore)() = nullptr;
    void (*resetParametricPlot)() = nullptr;
    void (*resetOnlineExport)() = nullptr;
};

Procs& procs();

// Helpers over the entries with their fallbacks.
QByteArray VersionText();
void ScanChannels(TreeNode root);
TreeNode ChannelStimChannel(TreeNode channel, TreeNode sequence);
double MaxStimDuration(TreeNode sequence);
double MaxChannelDuration(TreeNode sequence, TreeNode channel);
int SlotOrDefault(int kind, int slot);
void SlotLabelParts(int slot, int& kind, int& channelPlusOne);

} // namespace TreeProcs
