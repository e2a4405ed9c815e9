#pragma once
// The small steps: the block end that closes a Repeat or If block, the comment line, the
// beep and the step that clears the key waited for.
#include "protocol/ProtEvent.h"

class ProtEndEvent : public ProtEvent {
  Q_OBJECT
 public:
  ProtEndEvent(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtEndEvent(*this); }
  void unbindPanel() override {}
  bool execute() override { return true; }
  void fillPanel() override {}
  void parse(const QByteArray&) override {}
  void render() override {}
  void showPanel() override {}
  void bindPanel() override {}

 protected:
  ProtEndEvent(const ProtEndEvent& other) : ProtEvent(other) {}
};

class ProtAnnotation : public ProtEvent {
  Q_OBJECT
 public:
  ProtAnnotation(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtAnnotation(*this); }
  void unbindPanel() override;
  bool execute() override { return true; }
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray annotationText = "annotationText";

 public slots:
  void stackToParam_annotationText(const QString& text);

 protected:
  ProtAnnotation(const ProtAnnotation& other) : ProtEvent(other) {}
};

// Beep and ClearKey: a fixed keyword line and the empty page with the skip box.
class ProtKeywordEvent : public ProtEvent {
  Q_OBJECT
 public:
  void unbindPanel() override { unbindSkip(); }
  void parse(const QByteArray&) override {}
  void render() override;
  void showPanel() override;
  void bindPanel() override { bindSkip(); }

 protected:
  ProtKeywordEvent(const QByteArray& line, QObject* parent, ProtEventType code, const char* name,
                   const char* keyword);
  ProtKeywordEvent(const ProtKeywordEvent& other) : ProtEvent(other), m_keyword(other.m_keyword) {}

 private:
  const char* m_keyword;
};

class ProtBeep : public ProtKeywordEvent {
  Q_OBJECT
 public:
  ProtBeep(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtBeep(*this); }
  bool execute() override;

  // What sounds the beep; the platform's beep unless replaced (a test listens here).
  using BeepProc = void (*)();
  static void setBeepProc(BeepProc proc);

 protected:
  ProtBeep(const ProtBeep& other) : ProtKeywordEvent(other) {}
};

class ProtClearKey : public ProtKeywordEvent {
  Q_OBJECT
 public:
  ProtClearKey(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtClearKey(*this); }
  bool execute() override;

 protected:
  ProtClearKey(const ProtClearKey& other) : ProtKeywordEvent(other) {}
};

// What the step classes share by type code: the title, whether the step opens a block,
// and the page of the editor form that shows it (-1: none).
struct ProtEventKind {
  const char* title;
  bool opensBlock;
  int page;
};
const ProtEventKind& ProtEventKindOf(ProtEventType code);
