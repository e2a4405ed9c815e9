#pragma once
// Record pointers as item data: the stimulus editor's models carry the record of each row
// under kRecordRole, typed by the level it belongs to, and channel rows also carry their
// output and input names.
#include "trees/StimRecords.h"

#include <QtCore/QDataStream>
#include <QtCore/QMetaType>
#include <QtCore/QModelIndex>
#include <QtCore/QVariant>

namespace Stim {

using Sequence = SequenceRec*;
using Channel = ChannelRec*;
using Segment = SegmentRec*;

constexpr int kRecordRole = Qt::UserRole + 1;  // 257
constexpr int kOutNameRole = Qt::UserRole + 2;  // 258
constexpr int kInNameRole = Qt::UserRole + 3;  // 259

QDataStream& operator<<(QDataStream& s, const Sequence& p);
QDataStream& operator>>(QDataStream& s, Sequence& p);
QDataStream& operator<<(QDataStream& s, const Channel& p);
QDataStream& operator>>(QDataStream& s, Channel& p);
QDataStream& operator<<(QDataStream& s, const Segment& p);
QDataStream& operator>>(QDataStream& s, Segment& p);

// Registers "Stim::Sequence", "Stim::Channel" and "Stim::Segment" once.
void registerMetaTypes();

// The record of a row, or null when the item does not carry one of that level.
template <class T>
T recordOf(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QVariant v = index.data(kRecordRole);
    return v.canConvert<T>() && v.userType() == qMetaTypeId<T>() ? v.value<T>() : nullptr;
}

}  // namespace Stim

Q_DECLARE_METATYPE(Stim::Sequence)
Q_DECLARE_METATYPE(Stim::Channel)
Q_DECLARE_METATYPE(Stim::Segment)
