#pragma once
#include "services/Clock.h"
#include "shell/Dialogs.h"

#include <QDateTime>
#include <QStringList>
#include <deque>

// Records every box and answers confirmations from a queue (default: Yes).
class FakeMessageBoxes : public IMessageBoxes {
public:
    struct Box {
        QString kind; // "warning", "confirm", "error"
        QString caption;
        QString text;
    };
    void warning(const QString& text) override { boxes.push_back({"warning", "Aviso", text}); }
    bool confirm(const QString& text) override
    {
        // Recorded before the reply is chosen, so boxes also holds the questions answered by
        // default.
        boxes.push_back({"confirm", QString::fromUtf8("Confirmação"), text});
        if (answers.empty())
            return true;
        // With answers {false}, the first question gets false and the next one, finding the queue
        // empty, gets true.
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void error(const QString& caption, const QString& text) override { boxes.push_back({"error", caption, text}); }
    QStringList errors() const
    {
        QStringList out;
        for (const auto& b : boxes)
            if (b.kind == "error")
                out << b.text;
        return out;
    }
    std::vector<Box> boxes;
    std::deque<bool> answers;
};

class FakeFileDialogs : public IFileDialogs {
public:
    std::optional<QString> openFile(QWidget*, const QString& filter, const QString& suffix,
                                    const QString& start) override
    {
        lastFilter = filter;
        lastSuffix = suffix;
        lastStart = start;
        return nextFile;
    }
    std::optional<QString> folder(QWidget*, const QString&) override { return nextFolder; }
    std::optional<int> chooseItem(QWidget*, const QString&, const QString&, const QStringList& items) override
    {
        lastItems = items;
        return nextChoice;
    }
    // Empty until a test sets it, and then chooseItem returns no value. It is not checked against
    // the length of items.
    std::optional<int> nextChoice;
    QStringList lastItems;
    std::optional<QString> nextFile;
    std::optional<QString> nextFolder;
    QString lastFilter, lastSuffix, lastStart;
};

// Time stands still unless a test moves it; sleeps move it without waiting.
class FakeClock : public IClock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2025, 2, 3), QTime(21, 5, 12)))
        : now_(std::move(start)) {}
    QDateTime now() const override { return now_; }
    void sleep(int milliseconds) override
    {
        slept += milliseconds;
        // From the default start, sleep(5000) makes now() 21:05:17 at once; set() leaves slept
        // alone.
        now_ = now_.addMSecs(milliseconds);
    }
    void set(const QDateTime& t) { now_ = t; }
    qint64 slept = 0;

private:
    QDateTime now_;
};
