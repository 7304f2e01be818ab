#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "layoutfile.h"

class LayoutStore;
class QTimer;

/// One import of a layout file: the file is read and parsed in the layout store's worker thread
/// and announced with readyToApply(), so that what it would change can be shown first; apply()
/// then hands its entries to the apply function a slice at a time, each slice taking at most
/// about kSliceMs of the main thread, with the event loop running between slices, so that an
/// import of any size leaves the window responsive. Reports once, with finished(), and does
/// nothing after; a file that cannot be read is reported without readyToApply().
///
/// Lives in the main thread.
class LayoutImport : public QObject
{
    Q_OBJECT

public:
    /// What apply did with an entry.
    enum class Applied {
        Online, ///< sent to a fixture on the segment at once
        Added, ///< a fixture the list did not hold
        Offline, ///< a listed fixture that is absent
    };
    using ApplyFunction = std::function<Applied(const LayoutEntry &entry)>;

    static constexpr int kSliceMs = 8;

    /// Starts reading at once; apply is called in the main thread, for each entry in file order.
    LayoutImport(LayoutStore *store, const QString &path, ApplyFunction apply,
                 QObject *parent = nullptr);

    [[nodiscard]] QString path() const { return m_path; }
    /// What the file holds, once read.
    [[nodiscard]] const LayoutFile::Contents &contents() const { return m_contents; }
    /// After readyToApply(): applies the entries, slice by slice.
    void apply();

Q_SIGNALS:
    void readyToApply();
    /// What was applied and what could not be read, or why nothing was.
    void finished(const QString &report);

private:
    void onRead(const QString &path, const LayoutFile::Contents &contents);
    void applySlice();
    QString report() const;

    const QString m_path;
    const ApplyFunction m_apply;
    LayoutFile::Contents m_contents;
    qsizetype m_next = 0;
    int m_online = 0;
    int m_added = 0;
    QTimer *m_sliceTimer; // child
};
