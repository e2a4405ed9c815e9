#pragma once
// The Wait step: holds a running protocol for a time, until the user resumes, until a key
// comes, or while the user edits the experiment comment. It never blocks the core: each
// run returns at once and `waiting` tells the executor to call it again.
#include "protocol/ProtEvent.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QKeySequence>

#include <memory>

class ProtWait : public ProtEvent {
  Q_OBJECT
 public:
  enum waitType { AbsoluteWait = 0, ResumeIcon = 1, Key = 2, CommentAlert = 3 };
  Q_ENUM(waitType)

  ProtWait(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtWait(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  // The kind of wait: "waitType" as the panel or the line stored it.
  int kind() const;

  bool waiting = false;
  std::unique_ptr<QElapsedTimer> waitTimer;

  QByteArray waitAnyKeyBox = "waitAnyKeyBox";
  QByteArray waitComment = "waitComment";
  QByteArray waitDuration = "waitDuration";
  QByteArray waitKey = "waitKey";
  QByteArray waitTypeName = "waitType";

 public slots:
  void stackToParam_waitAnyKeyBox(bool on);
  void stackToParam_waitComment(const QString& text);
  void stackToParam_waitDuration(double value);
  void stackToParam_waitKey(const QKeySequence& key);
  void stackToParam_waitType(int value);

 protected:
  ProtWait(const ProtWait& other) : ProtEvent(other), waiting(other.waiting) {}
};


