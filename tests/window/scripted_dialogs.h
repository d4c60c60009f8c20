#pragma once

#include "app/window/dialogs.h"

#include <QGuiApplication>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <vector>

namespace twk::test {

// Dialogs that answer from a script and record every call, in the manner of
// "set the next answer, then press the button".
class ScriptedDialogs : public app::Dialogs {
  public:
    enum class Kind { info, error, question, open_file, choose_folder };

    struct Call {
        Kind kind;
        QString title;
        QString text;  // empty for the choosers
        QList<app::FileFilter> filters;
        bool busy_cursor;    // the window still showed itself at work when it opened
        QString offer = {};  // the information box's second button, if any
    };

    // The next question is answered `yes`; `while_open` runs first, as a user
    // would act while the box is up.
    void answer_next_question(bool yes, std::function<void()> while_open = {}) {
        answers_.push_back({Answer::question, yes, {}, std::move(while_open)});
    }
    // The next information box with a second button has it pressed when
    // `take` is true; unscripted, such a box is closed with 确定.
    void answer_next_offer(bool take) { answers_.push_back({Answer::offer, take, {}, {}}); }
    // The next chooser returns `path`; an empty path is a cancel.
    void choose_next(QString path) {
        answers_.push_back({Answer::chooser, false, std::move(path), {}});
    }

    std::size_t unused_answers() const { return answers_.size(); }

    // Tells whether the window still shows itself at work (busy pointer,
    // controls disabled); asked as each dialog opens.
    std::function<bool()> window_busy;

    void info(const QString& title, const QString& text) override {
        record(Kind::info, title, text);
    }
    bool info_offering(const QString& title, const QString& text, const QString& offer) override {
        record(Kind::info, title, text);
        calls.back().offer = offer;
        if (answers_.empty() || answers_.front().kind != Answer::offer) {
            return false;
        }
        const bool take = answers_.front().yes;
        answers_.pop_front();
        return take;
    }
    void error(const QString& title, const QString& text) override {
        record(Kind::error, title, text);
    }
    bool ask_yes_no(const QString& title, const QString& text) override {
        record(Kind::question, title, text);
        const Answer answer = take_answer(Answer::question);
        if (answer.while_open) {
            answer.while_open();
        }
        return answer.yes;
    }
    QString open_file(const QString& title, const QList<app::FileFilter>& filters) override {
        record(Kind::open_file, title, {}, filters);
        return take_answer(Answer::chooser).path;
    }
    QString choose_folder(const QString& title) override {
        record(Kind::choose_folder, title, {});
        return take_answer(Answer::chooser).path;
    }

    std::vector<Call> calls;

  private:
    struct Answer {
        enum Kind { question, chooser, offer };
        Kind kind = question;
        bool yes = false;
        QString path;
        std::function<void()> while_open;
    };

    void record(Kind kind, const QString& title, const QString& text,
                const QList<app::FileFilter>& filters = {}) {
        const bool busy =
            QGuiApplication::overrideCursor() != nullptr || (window_busy && window_busy());
        calls.push_back({kind, title, text, filters, busy});
    }

    Answer take_answer(Answer::Kind kind) {
        if (answers_.empty() || answers_.front().kind != kind) {
            ADD_FAILURE() << "a " << (kind == Answer::question ? "question" : "chooser")
                          << " opened without a scripted answer for it";
            return {};
        }
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }

    std::deque<Answer> answers_;
};

inline const char* kind_name(ScriptedDialogs::Kind kind) {
    switch (kind) {
        case ScriptedDialogs::Kind::info:
            return "info";
        case ScriptedDialogs::Kind::error:
            return "error";
        case ScriptedDialogs::Kind::question:
            return "question";
        case ScriptedDialogs::Kind::open_file:
            return "open_file";
        case ScriptedDialogs::Kind::choose_folder:
            return "choose_folder";
    }
    return "?";
}

inline void PrintTo(ScriptedDialogs::Kind kind, std::ostream* out) {
    *out << kind_name(kind);
}

}  // namespace twk::test
