<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Autosave</name>
    <message>
        <location filename="../app/autosave.cpp" line="+57"/>
        <source>Autosave failed</source>
        <translation>Automatisches Speichern fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>DocumentTabs</name>
    <message>
        <location filename="../app/documentTabs.cpp" line="+150"/>
        <source>Untitled</source>
        <translation>Unbenannt</translation>
    </message>
</context>
<context>
    <name>GraphicsViewHandler</name>
    <message>
        <location filename="../view/GraphicsViewCommands.cpp" line="+117"/>
        <source>The page was not inserted</source>
        <translation>Die Seite wurde nicht eingefügt</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>The page was not enlarged</source>
        <translation>Die Seite wurde nicht vergrößert</translation>
    </message>
    <message>
        <location line="+36"/>
        <source>The only page of a document cannot be deleted</source>
        <translation>Die einzige Seite eines Dokuments kann nicht gelöscht werden</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>The page was not deleted</source>
        <translation>Die Seite wurde nicht gelöscht</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>The page was not moved</source>
        <translation>Die Seite wurde nicht verschoben</translation>
    </message>
    <message>
        <location line="+109"/>
        <location line="+41"/>
        <source>The image was not pasted</source>
        <translation>Das Bild wurde nicht eingefügt</translation>
    </message>
    <message>
        <location line="-37"/>
        <location line="+21"/>
        <source>The clipboard holds no image</source>
        <translation>Die Zwischenablage enthält kein Bild</translation>
    </message>
    <message numerus="yes">
        <location line="-15"/>
        <location line="+37"/>
        <source>The pasted image was scaled down to %n megapixels</source>
        <translation>
            <numerusform>Das eingefügte Bild wurde auf %n Megapixel verkleinert</numerusform>
            <numerusform>Das eingefügte Bild wurde auf %n Megapixel verkleinert</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../view/GraphicsViewFind.cpp" line="+66"/>
        <source>&quot;%1&quot; not found</source>
        <translation>„%1“ nicht gefunden</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Searching page %1 of %2 (Esc cancels)</source>
        <translation>Durchsuche Seite %1 von %2 (Esc bricht ab)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Search cancelled</source>
        <translation>Suche abgebrochen</translation>
    </message>
    <message>
        <location filename="../view/GraphicsViewHandler.cpp" line="+158"/>
        <source>The text box is still open: OK (Ctrl+Return) keeps the text, Esc cancels it</source>
        <translation>Das Textfeld ist noch offen: OK (Strg+Eingabe) behält den Text, Esc verwirft ihn</translation>
    </message>
    <message>
        <location line="+446"/>
        <source>The text entry was cancelled: %1</source>
        <translation>Die Texteingabe wurde abgebrochen: %1</translation>
    </message>
    <message>
        <location filename="../view/GraphicsViewSelection.cpp" line="+60"/>
        <source>Nothing was copied: these notes cannot be copied</source>
        <translation>Nichts wurde kopiert: diese Notizen können nicht kopiert werden</translation>
    </message>
    <message>
        <location line="+41"/>
        <source>The notes were not pasted</source>
        <translation>Die Notizen wurden nicht eingefügt</translation>
    </message>
</context>
<context>
    <name>GuiHelper</name>
    <message>
        <location filename="../style/guiHelper.cpp" line="+50"/>
        <source>Open File</source>
        <translation>Datei öffnen</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+9"/>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <location line="-1"/>
        <source>Save File</source>
        <translation>Datei speichern</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <location filename="../app/quirn_qt_export.ui" line="+23"/>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Open Recent</source>
        <translation>Zuletzt geöffnet</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Page</source>
        <translation>Seite</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Move Active</source>
        <translation>Aktive Seite verschieben</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Zoom</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>New PDF</source>
        <translation>Neues PDF</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Load PDF</source>
        <translation>PDF öffnen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Save PDF</source>
        <translation>PDF speichern</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Open in New Tab</source>
        <translation>In neuem Tab öffnen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Next Tab</source>
        <translation>Nächster Tab</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Previous Tab</source>
        <translation>Vorheriger Tab</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Close Tab</source>
        <translation>Tab schließen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Save PDF as</source>
        <translation>PDF speichern unter</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Insert Page Here</source>
        <translation>Seite hier einfügen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Delete Active Page</source>
        <translation>Aktive Seite löschen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Extend Active Page</source>
        <translation>Aktive Seite verlängern</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>To Page</source>
        <translation>Zu Seite</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Goto</source>
        <translation>Gehe zu Seite</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Find Next</source>
        <translation>Weitersuchen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Find Previous</source>
        <translation>Rückwärts suchen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>To Fit</source>
        <translation>Einpassen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>In</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Out</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Split View</source>
        <translation>Geteilte Ansicht</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Redo</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Manual</source>
        <translation>Handbuch</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Check for Updates</source>
        <translation>Nach Aktualisierungen suchen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>About</source>
        <translation>Über Quirn</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Support the DevOp</source>
        <translation>Die Entwicklung unterstützen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Text Mode</source>
        <translation>Textmodus</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Highlight Mode</source>
        <translation>Hervorhebungsmodus</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Extract</source>
        <translation>Herauslösen</translation>
    </message>
</context>
<context>
    <name>ManualWindow</name>
    <message>
        <location filename="../app/helpCommands.cpp" line="+49"/>
        <source>Quirn Manual</source>
        <translation>Quirn-Handbuch</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>the file is larger than a manual</source>
        <translation>die Datei ist größer als ein Handbuch</translation>
    </message>
</context>
<context>
    <name>NoteKind</name>
    <message>
        <location filename="../app/noteKindLabel.cpp" line="+8"/>
        <source>Text</source>
        <translation>Notiz</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>FreeText</source>
        <translation>Textfeld</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Ink</source>
        <translation>Freihand</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Line</source>
        <translation>Linie</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Square</source>
        <translation>Rechteck</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Circle</source>
        <translation>Ellipse</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Polygon</source>
        <translation>Polygon</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Highlight</source>
        <translation>Hervorhebung</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Underline</source>
        <translation>Unterstreichung</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>StrikeOut</source>
        <translation>Durchstreichung</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Squiggly</source>
        <translation>Wellenlinie</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Stamp</source>
        <translation>Stempel</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>FileAttachment</source>
        <translation>Dateianhang</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Caret</source>
        <translation>Einfügemarke</translation>
    </message>
</context>
<context>
    <name>NotesModel</name>
    <message>
        <location filename="../app/notesModel.cpp" line="+285"/>
        <source>Page %1</source>
        <translation>Seite %1</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>Author</source>
        <translation>Autor</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Text</source>
        <translation>Text</translation>
    </message>
</context>
<context>
    <name>NotesPanel</name>
    <message>
        <location filename="../app/notesPanel.cpp" line="+24"/>
        <source>Notes</source>
        <translation>Notizen</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Filter by author or text</source>
        <translation>Nach Autor oder Text filtern</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>All kinds</source>
        <translation>Alle Arten</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>This page only</source>
        <translation>Nur diese Seite</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>Text:</source>
        <translation>Text:</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>The note was not removed: %1</source>
        <translation>Die Notiz wurde nicht entfernt: %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Edit Note</source>
        <translation>Notiz bearbeiten</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>The note was not changed: %1</source>
        <translation>Die Notiz wurde nicht geändert: %1</translation>
    </message>
    <message>
        <location line="+9"/>
        <location line="+17"/>
        <source>Reply</source>
        <translation>Antworten</translation>
    </message>
    <message>
        <location line="-9"/>
        <source>The reply was not written: %1</source>
        <translation>Die Antwort wurde nicht geschrieben: %1</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Edit Text</source>
        <translation>Text bearbeiten</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
</context>
<context>
    <name>PositionIndicator</name>
    <message>
        <location filename="../app/positionIndicator.cpp" line="+73"/>
        <source>Page %1 of %2</source>
        <translation>Seite %1 von %2</translation>
    </message>
</context>
<context>
    <name>PreferencesDialog</name>
    <message>
        <location filename="../preferences/preferences_qt_export.ui" line="+20"/>
        <source>Quirn - Preferences</source>
        <translation>Quirn - Einstellungen</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Return</source>
        <extracomment>A key name: keep it as it is.</extracomment>
        <translation>Return</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Esc</source>
        <extracomment>A key name: keep it as it is.</extracomment>
        <translation>Esc</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Save On Exit</source>
        <translation>Beim Beenden speichern</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Theme</source>
        <translation>Farbschema</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Affects PDF</source>
        <translation>Auch für das PDF</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Drawing</source>
        <translation>Zeichnen</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Pen Draw Only</source>
        <translation>Nur der Stift zeichnet</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Pen pressure: how hard to press for a wide stroke</source>
        <translation>Stiftdruck: wie fest für einen breiten Strich gedrückt wird</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Fingers scroll and pinch to zoom; never while the pen is near</source>
        <translation>Finger blättern und zoomen mit zwei Fingern; nie, solange der Stift in der Nähe ist</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Touch Scrolls and Zooms</source>
        <translation>Berührung blättert und zoomt</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>Toolbox</source>
        <translation>Werkzeugkasten</translation>
    </message>
    <message>
        <location line="+9"/>
        <location line="+10"/>
        <location line="+36"/>
        <source>Show only relevant tools. E.g. in tablet mode, a Text Box is not relevant.</source>
        <translation>Nur passende Werkzeuge zeigen. Im Tablet-Modus passt z. B. kein Textfeld.</translation>
    </message>
    <message>
        <location line="-43"/>
        <source>Use Pen As Default</source>
        <translation>Stift als Standard</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Reduced Toolbar</source>
        <translation>Reduzierte Werkzeugleiste</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Interaction</source>
        <translation>Bedienung</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>No interaction while editing</source>
        <translation>Keine Bedienung während der Bearbeitung</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Author</source>
        <translation>Autor</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>The name written as the author of your notes; empty: your name on this computer</source>
        <translation>Der Name, der als Autor Ihrer Notizen eingetragen wird; leer: Ihr Name auf diesem Computer</translation>
    </message>
    <message>
        <location filename="../preferences/preferences_gui.cpp" line="+44"/>
        <source>Don&apos;t Autosave</source>
        <translation>Nicht automatisch speichern</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>5 min Autosave</source>
        <translation>Alle 5 Min. speichern</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>10 min Autosave</source>
        <translation>Alle 10 Min. speichern</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>15 min Autosave</source>
        <translation>Alle 15 Min. speichern</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>20 min Autosave</source>
        <translation>Alle 20 Min. speichern</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Dark Theme</source>
        <translation>Dunkles Farbschema</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Light Theme</source>
        <translation>Helles Farbschema</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Direct Drawing</source>
        <translation>Direktes Zeichnen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Smoother Drawing</source>
        <translation>Geglättetes Zeichnen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Super Smooth Drawing</source>
        <translation>Stark geglättetes Zeichnen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Soft Pressure</source>
        <translation>Leichter Druck</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Normal Pressure</source>
        <translation>Normaler Druck</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Firm Pressure</source>
        <translation>Fester Druck</translation>
    </message>
</context>
<context>
    <name>Quirn</name>
    <message>
        <location filename="../app/notesCommands.cpp" line="+24"/>
        <source>Notes Panel</source>
        <translation>Notizenliste</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>Export Notes...</source>
        <translation>Notizen exportieren...</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Export Notes</source>
        <translation>Notizen exportieren</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Markdown (*.md)</source>
        <translation>Markdown (*.md)</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Notes exported to %1</source>
        <translation>Notizen nach %1 exportiert</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Cannot write the notes to %1: %2</source>
        <translation>Die Notizen können nicht nach %1 geschrieben werden: %2</translation>
    </message>
    <message>
        <location filename="../app/quirn.cpp" line="+281"/>
        <source>Clear list</source>
        <translation>Liste leeren</translation>
    </message>
</context>
<context>
    <name>Receivers</name>
    <message>
        <location filename="../app/quirn_receivers.cpp" line="+22"/>
        <location filename="../app/tabCommands.cpp" line="+22"/>
        <source>PDF File (*.pdf)</source>
        <translation>PDF-Datei (*.pdf)</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Save changes to %1?</source>
        <translation>Änderungen an %1 speichern?</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>%1 was changed by another program since Quirn read it. Saving now would replace that version.</source>
        <translation>%1 wurde von einem anderen Programm geändert, seit Quirn die Datei gelesen hat. Jetzt zu speichern würde diese Fassung ersetzen.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Save As keeps both versions. Overwrite replaces the other program&apos;s version. Reload reads the file again and applies your unsaved changes to it where they still fit, else keeps them in a recovery copy.</source>
        <translation>Speichern unter behält beide Fassungen. Überschreiben ersetzt die Fassung des anderen Programms. Neu laden liest die Datei erneut und wendet Ihre ungespeicherten Änderungen darauf an, wo sie noch passen, sonst bleiben sie in einer Wiederherstellungskopie erhalten.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Save As...</source>
        <translation>Speichern unter...</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Overwrite</source>
        <translation>Überschreiben</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Reload</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>The mouse does not draw while &quot;Pen Draw Only&quot; is on: File &gt; Preferences, &quot;Pen Draw Only&quot;</source>
        <translation>Die Maus zeichnet nicht, solange „Nur der Stift zeichnet“ an ist: Datei &gt; Einstellungen, „Nur der Stift zeichnet“</translation>
    </message>
    <message>
        <location line="+87"/>
        <source>New PDF failed: %1</source>
        <translation>Neues PDF fehlgeschlagen: %1</translation>
    </message>
    <message>
        <location line="+38"/>
        <location filename="../app/tabCommands.cpp" line="+25"/>
        <source>Could not open %1</source>
        <translation>%1 konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <location line="+30"/>
        <location line="+42"/>
        <location line="+104"/>
        <source>Save failed: %1 was not written</source>
        <translation>Speichern fehlgeschlagen: %1 wurde nicht geschrieben</translation>
    </message>
    <message>
        <location line="-115"/>
        <source>Not saved: %1 was changed by another program</source>
        <translation>Nicht gespeichert: %1 wurde von einem anderen Programm geändert</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Not saved: %1 was removed by another program</source>
        <translation>Nicht gespeichert: %1 wurde von einem anderen Programm entfernt</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>Not reloaded: the unsaved changes to %1 cannot be kept; use Save As</source>
        <translation>Nicht neu geladen: die ungespeicherten Änderungen an %1 können nicht erhalten werden; bitte Speichern unter verwenden</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Not reloaded: the unsaved changes to %1 could not be kept; use Save As</source>
        <translation>Nicht neu geladen: die ungespeicherten Änderungen an %1 konnten nicht erhalten werden; bitte Speichern unter verwenden</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Could not reload %1; the unsaved changes are still open</source>
        <translation>%1 konnte nicht neu geladen werden; die ungespeicherten Änderungen sind weiter geöffnet</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Reloaded %1; the unsaved changes were applied again</source>
        <translation>%1 neu geladen; die ungespeicherten Änderungen wurden erneut angewendet</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Reloaded %1; the unsaved changes could not be kept</source>
        <translation>%1 neu geladen; die ungespeicherten Änderungen konnten nicht erhalten werden</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Reloaded %1; the unsaved changes are kept in %2</source>
        <translation>%1 neu geladen; die ungespeicherten Änderungen sind in %2 erhalten</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>Save PDF as</source>
        <translation>PDF speichern unter</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 existiert bereits.
Möchten Sie die Datei ersetzen?</translation>
    </message>
    <message>
        <location filename="../app/viewCommands.cpp" line="+70"/>
        <source>Delete Page</source>
        <translation>Seite löschen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Delete page %1 of %2?</source>
        <translation>Seite %1 von %2 löschen?</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Goto Page</source>
        <translation>Gehe zu Seite</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Page Number (1-%1): </source>
        <translation>Seitenzahl (1-%1): </translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>Move Page</source>
        <translation>Seite verschieben</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>To Page Number (1-%1): </source>
        <translation>Zu Seitenzahl (1-%1): </translation>
    </message>
    <message>
        <location line="+138"/>
        <source>About Quirn</source>
        <translation>Über Quirn</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Check for Updates</source>
        <translation>Nach Aktualisierungen suchen</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>The manual cannot be shown: %1</source>
        <translation>Das Handbuch kann nicht angezeigt werden: %1</translation>
    </message>
</context>
<context>
    <name>Recovery</name>
    <message>
        <location filename="../app/recovery.cpp" line="+79"/>
        <source>Unsaved changes to %1 were kept when Quirn last ended unexpectedly. Restore them?</source>
        <translation>Ungespeicherte Änderungen an %1 wurden aufbewahrt, als Quirn zuletzt unerwartet beendet wurde. Wiederherstellen?</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <location line="+83"/>
        <source>%1 changed on disk: nothing more is saved into it</source>
        <translation>%1 wurde auf der Festplatte geändert: nichts wird mehr hineingespeichert</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>Unsaved changes have no recovery copy</source>
        <translation>Ungespeicherte Änderungen haben keine Wiederherstellungskopie</translation>
    </message>
    <message>
        <location line="+13"/>
        <location line="+41"/>
        <source>Recovery copy not written</source>
        <translation>Wiederherstellungskopie nicht geschrieben</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>Recovery copy not removed</source>
        <translation>Wiederherstellungskopie nicht entfernt</translation>
    </message>
    <message>
        <location line="+49"/>
        <source>%1 (saved in %2)</source>
        <translation>%1 (gespeichert in %2)</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Saved work in %1 not restored</source>
        <translation>Gesicherte Arbeit in %1 nicht wiederhergestellt</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Unsaved work of an earlier session not offered</source>
        <translation>Ungespeicherte Arbeit einer früheren Sitzung nicht angeboten</translation>
    </message>
    <message>
        <location line="+66"/>
        <source>Unsaved changes not restored</source>
        <translation>Ungespeicherte Änderungen nicht wiederhergestellt</translation>
    </message>
</context>
<context>
    <name>TextRequest</name>
    <message>
        <location filename="../view/GraphicsViewHandler.cpp" line="-12"/>
        <source>its page is not shown</source>
        <translation>ihre Seite wird nicht angezeigt</translation>
    </message>
    <message>
        <location filename="../editor/textRequest.cpp" line="+9"/>
        <source>its page is gone</source>
        <translation>ihre Seite ist nicht mehr da</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>its text box is gone</source>
        <translation>ihr Textfeld ist nicht mehr da</translation>
    </message>
</context>
<context>
    <name>ToolBoxWidget</name>
    <message>
        <location filename="../toolbox/toolbox.cpp" line="+74"/>
        <location line="+290"/>
        <source>Text Box Content</source>
        <translation>Inhalt des Textfelds</translation>
    </message>
    <message>
        <location line="-284"/>
        <source>Text Box</source>
        <translation>Textfeld</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Marker</source>
        <translation>Textmarker</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Pen</source>
        <translation>Stift</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Markdown Box</source>
        <translation>Markdown-Feld</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Shapes</source>
        <translation>Formen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Eraser</source>
        <translation>Radierer</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Text Highlight: drag across text; hold Shift to underline, Ctrl to strike out, both for a squiggly line; right-click for the kind without keys</source>
        <translation>Text hervorheben: über den Text ziehen; mit Umschalt unterstreichen, mit Strg durchstreichen, mit beiden eine Wellenlinie; Rechtsklick wählt die Art ohne Tasten</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Redo</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Colour</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Select</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <location line="+118"/>
        <source>Highlight</source>
        <translation>Hervorheben</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Underline</source>
        <translation>Unterstreichen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Strike Out</source>
        <translation>Durchstreichen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Squiggly</source>
        <translation>Wellenlinie</translation>
    </message>
    <message>
        <location line="+122"/>
        <source>Markdown Text</source>
        <translation>Markdown-Text</translation>
    </message>
</context>
<context>
    <name>help</name>
    <message>
        <location filename="../app/helpCommands.cpp" line="-51"/>
        <source>This build names no address for its source code: ask whoever gave you this copy of Quirn for it, as the licence entitles you to.</source>
        <translation>Dieser Build nennt keine Adresse seines Quellcodes: Fragen Sie danach, wer Ihnen diese Kopie von Quirn gegeben hat, wie die Lizenz es Ihnen zusichert.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Source code: &lt;a href=&quot;%1&quot;&gt;%2&lt;/a&gt;</source>
        <translation>Quellcode: &lt;a href=&quot;%1&quot;&gt;%2&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>&lt;h3&gt;Quirn %1&lt;/h3&gt;&lt;p&gt;Writes notes directly onto PDF files with mouse, touch screen or pen tablet. Everything is stored in the PDF itself as standard annotations, so any PDF reader shows it.&lt;/p&gt;&lt;p&gt;Quirn is free software under the GNU Affero General Public License, version 3 or any later version (AGPL-3.0-or-later), and comes with no warranty. It uses MuPDF and Qt.&lt;/p&gt;&lt;p&gt;%2&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Quirn %1&lt;/h3&gt;&lt;p&gt;Schreibt Notizen mit Maus, Touchscreen oder Grafiktablett direkt auf PDF-Dateien. Alles wird im PDF selbst als Standard-Anmerkungen gespeichert, sodass jeder PDF-Betrachter es zeigt.&lt;/p&gt;&lt;p&gt;Quirn ist freie Software unter der GNU Affero General Public License, Version 3 oder jeder späteren Version (AGPL-3.0-or-later), und wird ohne Gewährleistung bereitgestellt. Es verwendet MuPDF und Qt.&lt;/p&gt;&lt;p&gt;%2&lt;/p&gt;</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>This is Quirn %1. Updates of Quirn come with your system&apos;s packages: your software centre or package manager installs them (for example &lt;code&gt;sudo apt update &amp;amp;&amp;amp; sudo apt upgrade&lt;/code&gt;). A copy built from source is updated by building a newer source.</source>
        <translation>Dies ist Quirn %1. Aktualisierungen von Quirn kommen mit den Paketen Ihres Systems: Ihre Softwareverwaltung oder Paketverwaltung installiert sie (zum Beispiel &lt;code&gt;sudo apt update &amp;amp;&amp;amp; sudo apt upgrade&lt;/code&gt;). Eine aus dem Quellcode gebaute Kopie wird aktualisiert, indem eine neuere Quelle gebaut wird.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <location filename="../app/commandLine.cpp" line="+9"/>
        <source>Write notes onto PDF files as standard annotations.</source>
        <translation>Notizen als Standard-Anmerkungen auf PDF-Dateien schreiben.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Displays help on commandline options.</source>
        <translation>Zeigt Hilfe zu den Befehlszeilenoptionen.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Print the notes of a PDF file as Markdown and exit.</source>
        <translation>Die Notizen einer PDF-Datei als Markdown ausgeben und beenden.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>PDF file to open; created when it does not exist.</source>
        <translation>Zu öffnende PDF-Datei; wird angelegt, wenn sie nicht existiert.</translation>
    </message>
</context>
</TS>
