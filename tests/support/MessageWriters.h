#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <utility>

// The processes that write messages as a page and a user's tools write them: node on
// write_messages.js and python3 on write_messages.py (both beside this file), each started once
// for as many batches as asked. scripts/setup.sh --tests installs both.
class MessageWriters {
public:
    // Starts both; empty, or why one could not.
    QString start(const QString& nodeScript, const QString& pythonScript) {
        // The system's python3 first, where Debian's package puts it; else the first on the path.
        QString python =
            QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (python.isEmpty()) {
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        }
        const QString failed =
            startOne(m_node, QStandardPaths::findExecutable(QStringLiteral("node")), nodeScript,
                     QStringLiteral("node"));
        return failed.isEmpty()
                   ? startOne(m_python, python, pythonScript, QStringLiteral("python3"))
                   : failed;
    }

    // Node's answer to a batch and python3's; an empty object from one that gave none.
    std::pair<QJsonObject, QJsonObject> write(const QJsonObject& batch) {
        const QByteArray line = QJsonDocument(batch).toJson(QJsonDocument::Compact) + '\n';
        // Both write at once: each has the whole batch before either answer is read.
        for (QProcess* writer : {&m_node, &m_python}) {
            writer->write(line);
            while (writer->bytesToWrite() > 0 && writer->waitForBytesWritten(60000)) {
            }
        }
        QJsonObject byNode = answer(m_node);
        return {std::move(byNode), answer(m_python)};
    }

    // Ends both once their input is closed.
    void finish() {
        for (QProcess* writer : {&m_node, &m_python}) {
            writer->closeWriteChannel();
            writer->waitForFinished(10000);
        }
    }

private:
    static QString startOne(QProcess& writer, const QString& program, const QString& script,
                            const QString& name) {
        if (program.isEmpty()) {
            return name + QStringLiteral(" is needed; run scripts/setup.sh --tests");
        }
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(program, {script});
        return writer.waitForStarted(20000) ? QString() : name + QStringLiteral(" did not start");
    }

    static QJsonObject answer(QProcess& writer) {
        QByteArray line;
        while (!line.endsWith('\n') && writer.waitForReadyRead(60000)) {
            line += writer.readAll();
        }
        return QJsonDocument::fromJson(line).object();
    }

    QProcess m_node;
    QProcess m_python;
};
