<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Autostart</name>
    <message>
        <source>Unable to stop Tackvelle from starting with the desktop</source>
        <translation>Der Start von Tackvelle mit dem Desktop kann nicht abgeschaltet werden</translation>
    </message>
    <message>
        <source>Unable to start Tackvelle with the desktop</source>
        <translation>Tackvelle kann nicht mit dem Desktop gestartet werden</translation>
    </message>
    <message>
        <source>the folder could not be made</source>
        <translation>der Ordner konnte nicht angelegt werden</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unerwartetes Argument &apos;%1&apos;</translation>
    </message>
    <message>
        <source>unknown option &apos;--%1&apos;</source>
        <translation>unbekannte Option &apos;--%1&apos;</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; takes no value</source>
        <translation>&apos;--%1&apos; nimmt keinen Wert an</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; needs a value</source>
        <translation>&apos;--%1&apos; braucht einen Wert</translation>
    </message>
    <message>
        <source>one command at a time: &apos;--%1&apos; and &apos;--%2&apos;</source>
        <translation>nur ein Befehl auf einmal: &apos;--%1&apos; und &apos;--%2&apos;</translation>
    </message>
    <message>
        <source>Usage: tackvelle [COMMAND]
Sticky notes on the desktop. Without a command, starts Tackvelle (or brings the
running one forward). With one, hands it to the running Tackvelle, starting it first
when none runs; bind these to keyboard shortcuts in your desktop&apos;s settings.

Commands:
  --new [TEMPLATE]      a new note from a template: its number (1-10) or its name;
                        the first template when none is given
  --toggle              hide the notes on the desktop, or show again those it hid
  --show-all            show every note
  --hide-all            hide every note
  --notes               open Notes &amp; Reminders
  --find TEXT           open Notes &amp; Reminders showing the notes that contain TEXT
  --import-xpad [DIR]   import the notes of Xpad (from ~/.config/xpad by default)
  --shutdown            save every note and end the running Tackvelle
  -h, --help            show this help and exit
  -v, --version         show the version and exit
</source>
        <translation>Aufruf: tackvelle [BEFEHL]
Haftnotizen auf dem Desktop. Ohne Befehl startet Tackvelle (oder holt das
laufende Tackvelle nach vorn). Mit einem Befehl geht dieser an das laufende
Tackvelle, das bei Bedarf zuerst gestartet wird; legen Sie die Befehle in den
Einstellungen Ihres Desktops auf Tastenkürzel.

Befehle:
  --new [VORLAGE]       eine neue Notiz aus einer Vorlage: ihre Nummer (1-10)
                        oder ihr Name; ohne Angabe die erste Vorlage
  --toggle              die Notizen auf dem Desktop ausblenden oder die so
                        ausgeblendeten wieder einblenden
  --show-all            alle Notizen einblenden
  --hide-all            alle Notizen ausblenden
  --notes               Notizen &amp; Erinnerungen öffnen
  --find TEXT           Notizen &amp; Erinnerungen mit den Notizen öffnen, die TEXT
                        enthalten
  --import-xpad [VERZ]  die Notizen von Xpad importieren (ohne Angabe aus
                        ~/.config/xpad)
  --shutdown            alle Notizen speichern und Tackvelle beenden
  -h, --help            diese Hilfe anzeigen und beenden
  -v, --version         die Version anzeigen und beenden
</translation>
    </message>
    <message>
        <source>Try &apos;tackvelle --help&apos; for more information.</source>
        <translation>Mit &apos;tackvelle --help&apos; erhalten Sie weitere Informationen.</translation>
    </message>
    <message>
        <source>Tackvelle is not running.</source>
        <translation>Tackvelle läuft nicht.</translation>
    </message>
    <message>
        <source>the Tackvelle running on the data folder %1 did not answer.</source>
        <translation>das Tackvelle, das mit dem Datenordner %1 läuft, hat nicht geantwortet.</translation>
    </message>
    <message>
        <source>the Tackvelle running on the data folder %1 cannot be reached safely: %2</source>
        <translation>das Tackvelle, das mit dem Datenordner %1 läuft, ist nicht sicher zu erreichen: %2</translation>
    </message>
    <message>
        <source>the command was not carried out: no running Tackvelle can be looked for. %1</source>
        <translation>der Befehl wurde nicht ausgeführt: nach einem laufenden Tackvelle kann nicht gesucht werden. %1</translation>
    </message>
    <message>
        <source>Tackvelle starts without its guard against a second copy. %1</source>
        <translation>Tackvelle startet ohne seinen Schutz vor einer zweiten Instanz. %1</translation>
    </message>
</context>
<context>
    <name>DataFolder</name>
    <message>
        <source>%1 is a symbolic link, which Tackvelle does not follow inside its data folder; remove the link.</source>
        <translation>%1 ist eine symbolische Verknüpfung, der Tackvelle innerhalb seines Datenordners nicht folgt; entfernen Sie die Verknüpfung.</translation>
    </message>
    <message>
        <source>%1 belongs to user %2 and cannot be written by you; ask %2 or the folder&apos;s owner to make it group-writable (chmod g+rwx) or remove it.</source>
        <translation>%1 gehört dem Benutzer %2 und kann von Ihnen nicht beschrieben werden; bitten Sie %2 oder den Eigentümer des Ordners, ihn für die Gruppe beschreibbar zu machen (chmod g+rwx) oder ihn zu entfernen.</translation>
    </message>
    <message>
        <source>%1 belongs to user %2 and cannot be written by you; ask %2 or the folder&apos;s owner to make it group-writable (chmod g+w) or remove it.</source>
        <translation>%1 gehört dem Benutzer %2 und kann von Ihnen nicht beschrieben werden; bitten Sie %2 oder den Eigentümer des Ordners, die Datei für die Gruppe beschreibbar zu machen (chmod g+w) oder sie zu entfernen.</translation>
    </message>
    <message>
        <source>%1 could not be written (error %2).</source>
        <translation>%1 konnte nicht geschrieben werden (Fehler %2).</translation>
    </message>
</context>
<context>
    <name>DayOrdinal</name>
    <message>
        <source>%1th</source>
        <translation>%1.</translation>
    </message>
    <message>
        <source>%1st</source>
        <translation>%1.</translation>
    </message>
    <message>
        <source>%1nd</source>
        <translation>%1.</translation>
    </message>
    <message>
        <source>%1rd</source>
        <translation>%1.</translation>
    </message>
</context>
<context>
    <name>Housekeeping</name>
    <message>
        <source>Back Up</source>
        <translation>Sicherung</translation>
    </message>
    <message>
        <source>Backing up notes file</source>
        <translation>Notizdatei wird gesichert</translation>
    </message>
    <message>
        <source>Compacting</source>
        <translation>Komprimieren</translation>
    </message>
    <message>
        <source>Compacting Trash Bin</source>
        <translation>Papierkorb wird komprimiert</translation>
    </message>
    <message>
        <source>Some notes in the Trash Bin could not be removed because another program is using them. They stay in the Trash Bin.</source>
        <translation>Einige Notizen im Papierkorb konnten nicht entfernt werden, weil ein anderes Programm sie verwendet. Sie bleiben im Papierkorb.</translation>
    </message>
    <message>
        <source>The notes were not backed up.

%1</source>
        <translation>Die Notizen wurden nicht gesichert.

%1</translation>
    </message>
</context>
<context>
    <name>ReminderType</name>
    <message>
        <source>Every Day</source>
        <translation>Jeden Tag</translation>
    </message>
    <message>
        <source>Every Weekday</source>
        <translation>Jeden Wochentag (Mo–Fr)</translation>
    </message>
    <message>
        <source>Every %1</source>
        <translation>Jeden %1</translation>
    </message>
    <message>
        <source>Every Month on the %1</source>
        <translation>Jeden Monat am %1</translation>
    </message>
    <message>
        <source>Every Year on %1 %2</source>
        <translation>Jedes Jahr am %2 %1</translation>
    </message>
    <message>
        <source>dddd, mmmm d, yyyy</source>
        <extracomment>The date of a reminder that comes once: dddd the weekday, d the day, mmmm the month&apos;s name, yyyy the year.</extracomment>
        <translation>dddd, d. mmmm yyyy</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>The settings could not be saved in %1.</source>
        <translation>Die Einstellungen konnten nicht in %1 gespeichert werden.</translation>
    </message>
</context>
<context>
    <name>TFrmConfig</name>
    <message>
        <source>Configure Tackvelle</source>
        <translation>Tackvelle-Einstellungen</translation>
    </message>
    <message>
        <source>&lt;b&gt;Tackvelle&lt;/b&gt;</source>
        <translation>&lt;b&gt;Tackvelle&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>These preferences control global settings for Tackvelle.  </source>
        <translation>Diese Einstellungen gelten für ganz Tackvelle.  </translation>
    </message>
    <message>
        <source>Start Tackvelle when I log in</source>
        <translation>Tackvelle bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Back up notes when Tackvelle shuts down</source>
        <translation>Notizen beim Beenden von Tackvelle sichern</translation>
    </message>
    <message>
        <source>Empty the Trash Bin when Tackvelle shuts down</source>
        <translation>Papierkorb beim Beenden von Tackvelle leeren</translation>
    </message>
    <message>
        <source>Enable Sound Effects</source>
        <translation>Klangeffekte einschalten</translation>
    </message>
    <message>
        <source>Enable URL &amp;&amp; E-Mail addresses in Notes</source>
        <translation>Web- &amp;&amp; E-Mail-Adressen in Notizen erkennen</translation>
    </message>
    <message>
        <source>Reminders</source>
        <translation>Erinnerungen</translation>
    </message>
    <message>
        <source>Use these settings to control whether or not a sound is played for reminder notes.</source>
        <translation>Hier legen Sie fest, ob bei Erinnerungen ein Klang abgespielt wird.</translation>
    </message>
    <message>
        <source>Play sound when reminder activates</source>
        <translation>Klang abspielen, wenn eine Erinnerung fällig wird</translation>
    </message>
    <message>
        <source>Sound File</source>
        <translation>Klangdatei</translation>
    </message>
    <message>
        <source>Select Sound...</source>
        <translation>Klang auswählen ...</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Testen</translation>
    </message>
    <message>
        <source>Repeat Reminder sound every</source>
        <translation>Erinnerungsklang wiederholen alle</translation>
    </message>
    <message>
        <source>minutes.</source>
        <translation>Minuten.</translation>
    </message>
    <message>
        <source>Set Snooze to last for </source>
        <translation>Schlummern dauert </translation>
    </message>
    <message>
        <source>Reminder Notification Position</source>
        <translation>Position der Erinnerungsmeldung</translation>
    </message>
    <message>
        <source>Top Left Corner</source>
        <translation>Obere linke Ecke</translation>
    </message>
    <message>
        <source>Top Right Corner</source>
        <translation>Obere rechte Ecke</translation>
    </message>
    <message>
        <source>Bottom Left Corner</source>
        <translation>Untere linke Ecke</translation>
    </message>
    <message>
        <source>Bottom Right Corner</source>
        <translation>Untere rechte Ecke</translation>
    </message>
    <message>
        <source>Templates</source>
        <translation>Vorlagen</translation>
    </message>
    <message>
        <source>Templates enable you to easily define different styles of notes, each with their own specific formatting, color and text contents.</source>
        <translation>Mit Vorlagen legen Sie einfach verschiedene Arten von Notizen fest, jede mit eigener Formatierung, Farbe und eigenem Textinhalt.</translation>
    </message>
    <message>
        <source>Edit Properties...</source>
        <translation>Eigenschaften bearbeiten ...</translation>
    </message>
    <message>
        <source>Remove Template</source>
        <translation>Vorlage entfernen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TFrmNoteProps</name>
    <message>
        <source>Note Properties</source>
        <translation>Notizeigenschaften</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Created On</source>
        <translation>Erstellt am</translation>
    </message>
    <message>
        <source>Note is Showing</source>
        <translation>Notiz wird angezeigt</translation>
    </message>
    <message>
        <source>Keep on Top</source>
        <translation>Im Vordergrund halten</translation>
    </message>
    <message>
        <source>Note Caption</source>
        <translation>Notiztitel</translation>
    </message>
    <message>
        <source>Example Note Caption</source>
        <translation>Beispiel-Notiztitel</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Auswählen ...</translation>
    </message>
    <message>
        <source>Note Color</source>
        <translation>Notizfarbe</translation>
    </message>
    <message>
        <source>Note Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Reminder</source>
        <translation>Erinnerung</translation>
    </message>
    <message>
        <source>Alarm is Active</source>
        <translation>Erinnerung ist aktiv</translation>
    </message>
    <message>
        <source>Activate On</source>
        <translation>Erinnern am</translation>
    </message>
    <message>
        <source>Every Day</source>
        <translation>Jeden Tag</translation>
    </message>
    <message>
        <source>Every Weekday</source>
        <translation>Jeden Wochentag (Mo–Fr)</translation>
    </message>
    <message>
        <source>Activate At</source>
        <translation>Erinnern um</translation>
    </message>
    <message>
        <source>Expiration</source>
        <translation>Ablauf</translation>
    </message>
    <message>
        <source>Note Never Expires</source>
        <translation>Notiz läuft nie ab</translation>
    </message>
    <message>
        <source>Expire Date</source>
        <translation>Ablaufdatum</translation>
    </message>
    <message>
        <source>Expire Once on</source>
        <translation>Einmal ablaufen am</translation>
    </message>
    <message>
        <source>at</source>
        <translation>um</translation>
    </message>
    <message>
        <source>Expires Everyday</source>
        <translation>Läuft täglich ab</translation>
    </message>
    <message>
        <source>Move the note to the trash bin when it expires</source>
        <translation>Notiz bei Ablauf in den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TFrmTemplate</name>
    <message>
        <source>Template Properties</source>
        <translation>Vorlageneigenschaften</translation>
    </message>
    <message>
        <source>Template Name</source>
        <translation>Name der Vorlage</translation>
    </message>
    <message>
        <source>Default Position</source>
        <translation>Standardposition</translation>
    </message>
    <message>
        <source>Center of Screen </source>
        <translation>Bildschirmmitte </translation>
    </message>
    <message>
        <source>Top Left Corner</source>
        <translation>Obere linke Ecke</translation>
    </message>
    <message>
        <source>Top Right Corner</source>
        <translation>Obere rechte Ecke</translation>
    </message>
    <message>
        <source>Bottom Left Corner</source>
        <translation>Untere linke Ecke</translation>
    </message>
    <message>
        <source>Bottom Right Corner</source>
        <translation>Untere rechte Ecke</translation>
    </message>
    <message>
        <source>Default Height</source>
        <translation>Standardhöhe</translation>
    </message>
    <message>
        <source>Default Width</source>
        <translation>Standardbreite</translation>
    </message>
    <message>
        <source>Note Color</source>
        <translation>Notizfarbe</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Auswählen ...</translation>
    </message>
    <message>
        <source>Note Caption Font</source>
        <translation>Schriftart des Notiztitels</translation>
    </message>
    <message>
        <source>Example Note Caption</source>
        <translation>Beispiel-Notiztitel</translation>
    </message>
    <message>
        <source>Template Note Contents:</source>
        <translation>Inhalt der Vorlagennotiz:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TableText</name>
    <message>
        <source>a note caption</source>
        <translation>einem Notiztitel</translation>
    </message>
    <message>
        <source>a font name</source>
        <translation>einem Schriftnamen</translation>
    </message>
    <message>
        <source>a template name</source>
        <translation>einem Vorlagennamen</translation>
    </message>
    <message>
        <source>%1 cannot be stored in %2</source>
        <translation>%1 kann nicht in %2 gespeichert werden</translation>
    </message>
</context>
<context>
    <name>Templates</name>
    <message>
        <source>dddd, mmmm d, yyyy</source>
        <translation>dddd, d. mmmm yyyy</translation>
    </message>
</context>
<context>
    <name>XpadImport</name>
    <message>
        <source>cannot be read (%1)</source>
        <translation>kann nicht gelesen werden (%1)</translation>
    </message>
    <message>
        <source>is missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <source>is larger than %1 bytes</source>
        <translation>ist größer als %1 Byte</translation>
    </message>
    <message>
        <source>names no content file</source>
        <translation>nennt keine Inhaltsdatei</translation>
    </message>
    <message>
        <source>names &quot;%1&quot; as its content file, which is no file name</source>
        <translation>nennt „%1“ als Inhaltsdatei, was kein Dateiname ist</translation>
    </message>
    <message>
        <source>has &quot;%1&quot; as its %2</source>
        <translation>hat „%1“ als %2</translation>
    </message>
    <message>
        <source>has &quot;%1&quot; as its %2 colour</source>
        <translation>hat „%1“ als Farbe %2</translation>
    </message>
    <message>
        <source>its text file %1 %2</source>
        <translation>– ihre Textdatei %1 %2</translation>
    </message>
    <message>
        <source>is not a file</source>
        <translation>ist keine Datei</translation>
    </message>
    <message>
        <source>is not a text file</source>
        <translation>ist keine Textdatei</translation>
    </message>
    <message>
        <source>could not be stored: another program is writing to the notes file</source>
        <translation>konnte nicht gespeichert werden: Ein anderes Programm schreibt in die Notizdatei</translation>
    </message>
    <message>
        <source>could not be stored: %1</source>
        <translation>konnte nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>was imported, but %1 could not be written, so the next import takes it again</source>
        <translation>wurde importiert, aber %1 konnte nicht geschrieben werden; der nächste Import übernimmt sie daher erneut</translation>
    </message>
    <message>
        <source>Nothing was imported: the folder %1 does not exist or cannot be read.</source>
        <translation>Nichts wurde importiert: Der Ordner %1 existiert nicht oder kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Nothing was imported: there are no Xpad notes in %1.</source>
        <translation>Nichts wurde importiert: In %1 gibt es keine Xpad-Notizen.</translation>
    </message>
    <message>
        <source>No notes imported from Xpad.</source>
        <translation>Keine Notizen aus Xpad importiert.</translation>
    </message>
    <message>
        <source>%1 note imported from Xpad.</source>
        <translation>%1 Notiz aus Xpad importiert.</translation>
    </message>
    <message>
        <source>%1 notes imported from Xpad.</source>
        <translation>%1 Notizen aus Xpad importiert.</translation>
    </message>
    <message>
        <source>%1 was imported before.</source>
        <translation>%1 wurde bereits früher importiert.</translation>
    </message>
    <message>
        <source>%1 were imported before.</source>
        <translation>%1 wurden bereits früher importiert.</translation>
    </message>
    <message>
        <source>%1 could not be read.</source>
        <translation>%1 konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>%1 could not be stored; the next import tries again.</source>
        <translation>%1 konnten nicht gespeichert werden; der nächste Import versucht es erneut.</translation>
    </message>
    <message>
        <source>
... and %1 more.</source>
        <translation>
... und %1 weitere.</translation>
    </message>
    <message>
        <source>Import Notes from Xpad</source>
        <translation>Notizen aus Xpad importieren</translation>
    </message>
    <message>
        <source>Nothing was imported: the notes are not open.</source>
        <translation>Nichts wurde importiert: Die Notizen sind nicht geöffnet.</translation>
    </message>
</context>
<context>
    <name>qx::app::CaptionFontDialog</name>
    <message>
        <source>Font</source>
        <translation>Schriftart</translation>
    </message>
    <message>
        <source>&amp;Font:</source>
        <translation>&amp;Schriftart:</translation>
    </message>
    <message>
        <source> pt</source>
        <translation> pt</translation>
    </message>
    <message>
        <source>&amp;Size:</source>
        <translation>&amp;Größe:</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Auswählen ...</translation>
    </message>
    <message>
        <source>&amp;Color:</source>
        <translation>&amp;Farbe:</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Farbe</translation>
    </message>
</context>
<context>
    <name>qx::app::TFrmAbout</name>
    <message>
        <source>About Tackvelle</source>
        <translation>Über Tackvelle</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>qx::app::TFrmAlarm</name>
    <message>
        <source>Note Alarm</source>
        <translation>Notiz-Erinnerung</translation>
    </message>
    <message>
        <source>The following alarm has activated:</source>
        <translation>Die folgende Erinnerung ist fällig:</translation>
    </message>
    <message>
        <source>Snooze</source>
        <translation>Schlummern</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>qx::app::TFrmConfig</name>
    <message>
        <source>Unable to locate %1</source>
        <translation>%1 wurde nicht gefunden</translation>
    </message>
    <message>
        <source>The template could not be removed because another program is using the templates file, or it could not be written. Please try again.</source>
        <translation>Die Vorlage konnte nicht entfernt werden, weil ein anderes Programm die Vorlagendatei verwendet oder sie nicht geschrieben werden konnte. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The template could not be saved because another program is using the templates file, or it could not be written. Please try again.</source>
        <translation>Die Vorlage konnte nicht gespeichert werden, weil ein anderes Programm die Vorlagendatei verwendet oder sie nicht geschrieben werden konnte. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Select Alarm Sound</source>
        <translation>Erinnerungsklang auswählen</translation>
    </message>
    <message>
        <source>Wave Files (*.wav)</source>
        <translation>Wave-Dateien (*.wav)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>qx::app::TFrmMaintainNotes</name>
    <message>
        <source>Note Caption</source>
        <translation>Notiztitel</translation>
    </message>
    <message>
        <source>Notes &amp; Reminders</source>
        <translation>Notizen &amp; Erinnerungen</translation>
    </message>
    <message>
        <source>All Notes</source>
        <translation>Alle Notizen</translation>
    </message>
    <message>
        <source>Active Reminders</source>
        <translation>Aktive Erinnerungen</translation>
    </message>
    <message>
        <source>Trash Bin</source>
        <translation>Papierkorb</translation>
    </message>
    <message>
        <source>Template %1</source>
        <translation>Vorlage %1</translation>
    </message>
    <message>
        <source>Find notes</source>
        <translation>Notizen suchen</translation>
    </message>
    <message>
        <source>Showing</source>
        <translation>Angezeigt</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Erstellt</translation>
    </message>
    <message>
        <source>Reminder</source>
        <translation>Erinnerung</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Läuft ab</translation>
    </message>
    <message>
        <source>Expire Date</source>
        <translation>Ablaufdatum</translation>
    </message>
    <message>
        <source>Edit Note Properties...</source>
        <translation>Notizeigenschaften bearbeiten ...</translation>
    </message>
    <message>
        <source>Show Note on Desktop</source>
        <translation>Notiz auf dem Desktop anzeigen</translation>
    </message>
    <message>
        <source>Send Note to Trash</source>
        <translation>Notiz in den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>Import Notes...</source>
        <translation>Notizen importieren ...</translation>
    </message>
    <message>
        <source>Empty Trash Bin</source>
        <translation>Papierkorb leeren</translation>
    </message>
    <message>
        <source>Restore Note</source>
        <translation>Notiz wiederherstellen</translation>
    </message>
    <message>
        <source>Unable to open %1</source>
        <translation>%1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Permanently delete all notes contained in the Trash Bin?</source>
        <translation>Alle Notizen im Papierkorb endgültig löschen?</translation>
    </message>
    <message>
        <source>1 note was not removed from the Trash Bin because another program is using it. Please try again later.</source>
        <translation>1 Notiz wurde nicht aus dem Papierkorb entfernt, weil ein anderes Programm sie verwendet. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>%1 notes were not removed from the Trash Bin because another program is using them. Please try again later.</source>
        <translation>%1 Notizen wurden nicht aus dem Papierkorb entfernt, weil ein anderes Programm sie verwendet. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>Restore this trashed note?</source>
        <translation>Diese Notiz aus dem Papierkorb wiederherstellen?</translation>
    </message>
</context>
<context>
    <name>qx::app::TFrmNote</name>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Collapse Note</source>
        <translation>Notiz einklappen</translation>
    </message>
    <message>
        <source>Expand Note</source>
        <translation>Notiz ausklappen</translation>
    </message>
    <message>
        <source>Hide Note</source>
        <translation>Notiz ausblenden</translation>
    </message>
    <message>
        <source>Note Properties...</source>
        <translation>Notizeigenschaften ...</translation>
    </message>
    <message>
        <source>Set Reminder...</source>
        <translation>Erinnerung festlegen ...</translation>
    </message>
    <message>
        <source>Trash Note</source>
        <translation>Notiz in den Papierkorb</translation>
    </message>
    <message>
        <source>Email Note...</source>
        <translation>Notiz per E-Mail senden ...</translation>
    </message>
    <message>
        <source>Stay on Top</source>
        <translation>Im Vordergrund bleiben</translation>
    </message>
    <message>
        <source>New Note...</source>
        <translation>Neue Notiz ...</translation>
    </message>
    <message>
        <source>Notes &amp;&amp; Reminders...</source>
        <translation>Notizen &amp;&amp; Erinnerungen ...</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über ...</translation>
    </message>
    <message>
        <source>Configure...</source>
        <translation>Einstellungen ...</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>der Datenträger ist voll</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>Fehler %1</translation>
    </message>
    <message>
        <source>A note could not be saved (%1). Its text stays in the note, and Tackvelle will try again to save it.</source>
        <translation>Eine Notiz konnte nicht gespeichert werden (%1). Ihr Text bleibt in der Notiz, und Tackvelle versucht erneut, sie zu speichern.</translation>
    </message>
    <message>
        <source>The note &quot;%1&quot; could not be saved (%2). Its text stays in the note, and Tackvelle will try again to save it.</source>
        <translation>Die Notiz „%1“ konnte nicht gespeichert werden (%2). Ihr Text bleibt in der Notiz, und Tackvelle versucht erneut, sie zu speichern.</translation>
    </message>
    <message>
        <source>No mail program is set up on this computer. The note&apos;s text has been copied to the clipboard: paste it into a message in your mail program or web mail.</source>
        <translation>Auf diesem Rechner ist kein E-Mail-Programm eingerichtet. Der Text der Notiz wurde in die Zwischenablage kopiert: Fügen Sie ihn in eine Nachricht in Ihrem E-Mail-Programm oder Webmail ein.</translation>
    </message>
    <message>
        <source>Email Note</source>
        <translation>Notiz per E-Mail senden</translation>
    </message>
    <message>
        <source>A note you were editing was deleted or sent to the Trash Bin by another copy of Tackvelle or another program. Your changes to it are kept as a new note.</source>
        <translation>Eine Notiz, die Sie bearbeitet haben, wurde von einem anderen Tackvelle oder einem anderen Programm gelöscht oder in den Papierkorb verschoben. Ihre Änderungen daran bleiben als neue Notiz erhalten.</translation>
    </message>
    <message>
        <source>The note &quot;%1&quot; was deleted or sent to the Trash Bin by another copy of Tackvelle or another program while you were editing it. Your changes to it are kept as a new note.</source>
        <translation>Die Notiz „%1“ wurde von einem anderen Tackvelle oder einem anderen Programm gelöscht oder in den Papierkorb verschoben, während Sie sie bearbeitet haben. Ihre Änderungen daran bleiben als neue Notiz erhalten.</translation>
    </message>
    <message>
        <source>(conflict)</source>
        <translation>(Konflikt)</translation>
    </message>
    <message>
        <source>%1 (conflict)</source>
        <translation>%1 (Konflikt)</translation>
    </message>
    <message>
        <source>The note &quot;%1&quot; was changed by another copy of Tackvelle or another program while you were editing it here. Both texts are kept: the other one in the note, yours in the new note &quot;%2&quot; beside it.</source>
        <translation>Die Notiz „%1“ wurde von einem anderen Tackvelle oder einem anderen Programm geändert, während Sie sie hier bearbeitet haben. Beide Texte bleiben erhalten: der andere in der Notiz, Ihrer in der neuen Notiz „%2“ daneben.</translation>
    </message>
    <message>
        <source>(no caption)</source>
        <translation>(ohne Titel)</translation>
    </message>
</context>
<context>
    <name>qx::app::TFrmNoteProps</name>
    <message>
        <source>This note&apos;s expiry time has already passed. It will be moved to the trash within a minute. Keep this expiry time?</source>
        <translation>Der Ablaufzeitpunkt dieser Notiz ist bereits vorbei. Sie wird innerhalb einer Minute in den Papierkorb verschoben. Diesen Ablaufzeitpunkt beibehalten?</translation>
    </message>
    <message>
        <source>This note&apos;s expiry time has already passed. It will be hidden within a minute. Keep this expiry time?</source>
        <translation>Der Ablaufzeitpunkt dieser Notiz ist bereits vorbei. Sie wird innerhalb einer Minute ausgeblendet. Diesen Ablaufzeitpunkt beibehalten?</translation>
    </message>
</context>
<context>
    <name>qx::app::TFrmNotesMain</name>
    <message>
        <source>New Note</source>
        <translation>Neue Notiz</translation>
    </message>
    <message>
        <source>Notes &amp;&amp; Reminders...</source>
        <translation>Notizen &amp;&amp; Erinnerungen ...</translation>
    </message>
    <message>
        <source>Find Note...</source>
        <translation>Notiz suchen ...</translation>
    </message>
    <message>
        <source>Hide All Notes</source>
        <translation>Alle Notizen ausblenden</translation>
    </message>
    <message>
        <source>Import Notes...</source>
        <translation>Notizen importieren ...</translation>
    </message>
    <message>
        <source>Help...</source>
        <translation>Hilfe ...</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über ...</translation>
    </message>
    <message>
        <source>Configure...</source>
        <translation>Einstellungen ...</translation>
    </message>
    <message>
        <source>Shut Down Tackvelle</source>
        <translation>Tackvelle beenden</translation>
    </message>
    <message>
        <source>Template %1</source>
        <translation>Vorlage %1</translation>
    </message>
    <message>
        <source>Tackvelle could not open its notes: %1</source>
        <translation>Tackvelle konnte seine Notizen nicht öffnen: %1</translation>
    </message>
    <message>
        <source>Unable to open %1</source>
        <translation>%1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>The notes files were damaged: 1 note could not be read and is lost. Tackvelle has repaired the files; a copy made before the damage may be in the Backup folder.</source>
        <translation>Die Notizdateien waren beschädigt: 1 Notiz konnte nicht gelesen werden und ist verloren. Tackvelle hat die Dateien repariert; eine vor dem Schaden angelegte Kopie liegt eventuell im Ordner Backup.</translation>
    </message>
    <message>
        <source>The notes files were damaged: %1 notes could not be read and are lost. Tackvelle has repaired the files; a copy made before the damage may be in the Backup folder.</source>
        <translation>Die Notizdateien waren beschädigt: %1 Notizen konnten nicht gelesen werden und sind verloren. Tackvelle hat die Dateien repariert; eine vor dem Schaden angelegte Kopie liegt eventuell im Ordner Backup.</translation>
    </message>
    <message>
        <source>1 note had changes that were not saved when Tackvelle last ended. They have been restored.</source>
        <translation>1 Notiz hatte Änderungen, die beim letzten Beenden von Tackvelle nicht gespeichert wurden. Sie wurden wiederhergestellt.</translation>
    </message>
    <message>
        <source>%1 notes had changes that were not saved when Tackvelle last ended. They have been restored.</source>
        <translation>%1 Notizen hatten Änderungen, die beim letzten Beenden von Tackvelle nicht gespeichert wurden. Sie wurden wiederhergestellt.</translation>
    </message>
    <message>
        <source>The text of a note could not be read: the notes&apos; memo file is damaged there. The note opens empty; anything typed into it is saved as its new text.</source>
        <translation>Der Text einer Notiz konnte nicht gelesen werden: Die Memodatei der Notizen ist an dieser Stelle beschädigt. Die Notiz öffnet sich leer; was Sie hineinschreiben, wird als ihr neuer Text gespeichert.</translation>
    </message>
    <message>
        <source>The text of the note &quot;%1&quot; could not be read: the notes&apos; memo file is damaged there. The note opens empty; anything typed into it is saved as its new text.</source>
        <translation>Der Text der Notiz „%1“ konnte nicht gelesen werden: Die Memodatei der Notizen ist an dieser Stelle beschädigt. Die Notiz öffnet sich leer; was Sie hineinschreiben, wird als ihr neuer Text gespeichert.</translation>
    </message>
    <message>
        <source>The new note could not be created because another program is writing to the notes file. Please try again.</source>
        <translation>Die neue Notiz konnte nicht erstellt werden, weil ein anderes Programm in die Notizdatei schreibt. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Welcome to Tackvelle</source>
        <translation>Willkommen bei Tackvelle</translation>
    </message>
    <message>
        <source>New note: click the Tackvelle icon in the tray and pick a template; a double click makes a yellow note.</source>
        <translation>Neue Notiz: Klicken Sie auf das Tackvelle-Symbol in der Systemleiste und wählen Sie eine Vorlage; ein Doppelklick erstellt eine gelbe Notiz.</translation>
    </message>
    <message>
        <source>The small arrow at the top right collapses a note to its caption bar; the cross hides the note.</source>
        <translation>Der kleine Pfeil oben rechts klappt eine Notiz auf ihre Titelleiste ein; das Kreuz blendet die Notiz aus.</translation>
    </message>
    <message>
        <source>Every note, hidden or not, is in Notes &amp; Reminders: in the tray menu and in the menu of every note (the button at the top left).</source>
        <translation>Jede Notiz, ob ausgeblendet oder nicht, finden Sie unter „Notizen &amp; Erinnerungen“: im Menü des Symbols in der Systemleiste und im Menü jeder Notiz (die Schaltfläche oben links).</translation>
    </message>
    <message>
        <source>Right-click the caption bar for reminders, colours and more.</source>
        <translation>Ein Rechtsklick auf die Titelleiste bietet Erinnerungen, Farben und mehr.</translation>
    </message>
    <message>
        <source>Your notes live here.</source>
        <translation>Hier wohnen Ihre Notizen.</translation>
    </message>
    <message>
        <source>Hide this note when you have read it.</source>
        <translation>Blenden Sie diese Notiz aus, wenn Sie sie gelesen haben.</translation>
    </message>
    <message>
        <source>There is no template &quot;%1&quot;. Give its number (1-10) or the name it has in Configure &gt; Templates.</source>
        <translation>Es gibt keine Vorlage „%1“. Geben Sie ihre Nummer (1-10) an oder den Namen, den sie unter Einstellungen &gt; Vorlagen hat.</translation>
    </message>
    <message>
        <source>Shut down Tackvelle? Your notes are saved and come back when you start Tackvelle again.</source>
        <translation>Tackvelle beenden? Ihre Notizen werden gespeichert und erscheinen wieder, wenn Sie Tackvelle erneut starten.</translation>
    </message>
    <message>
        <source>1 note could not be saved. Its latest changes are kept in a recovery file and come back at the next start, unless the disk is full. Shut down anyway?</source>
        <translation>1 Notiz konnte nicht gespeichert werden. Ihre letzten Änderungen liegen in einer Wiederherstellungsdatei und kommen beim nächsten Start zurück, außer der Datenträger ist voll. Trotzdem beenden?</translation>
    </message>
    <message>
        <source>%1 notes could not be saved. Their latest changes are kept in recovery files and come back at the next start, unless the disk is full. Shut down anyway?</source>
        <translation>%1 Notizen konnten nicht gespeichert werden. Ihre letzten Änderungen liegen in Wiederherstellungsdateien und kommen beim nächsten Start zurück, außer der Datenträger ist voll. Trotzdem beenden?</translation>
    </message>
    <message>
        <source>New note: press New Note in the Tackvelle window and pick a template. The window stands in for the tray icon, which this desktop has no place for.</source>
        <translation>Neue Notiz: Klicken Sie im Tackvelle-Fenster auf „Neue Notiz“ und wählen Sie eine Vorlage. Das Fenster steht für das Symbol in der Systemleiste, für das diese Arbeitsumgebung keinen Platz hat.</translation>
    </message>
    <message>
        <source>Move a note by its caption bar; resize it by dragging its right or bottom edge.</source>
        <translation>Verschieben Sie eine Notiz an ihrer Titelleiste; ziehen Sie ihren rechten oder unteren Rand, um ihre Größe zu ändern.</translation>
    </message>
    <message>
        <source>Every note, hidden or not, is in Notes &amp; Reminders: in the Tackvelle window and in the menu of every note (the button at the top left).</source>
        <translation>Jede Notiz, ob ausgeblendet oder nicht, finden Sie unter „Notizen &amp; Erinnerungen“: im Tackvelle-Fenster und im Menü jeder Notiz (die Schaltfläche oben links).</translation>
    </message>
    <message>
        <source>Tackvelle cannot keep unsaved changes in recovery files: %1. Notes are still saved a couple of seconds after each change.</source>
        <translation>Tackvelle kann ungespeicherte Änderungen nicht in Wiederherstellungsdateien aufbewahren: %1. Notizen werden weiterhin ein paar Sekunden nach jeder Änderung gespeichert.</translation>
    </message>
    <message>
        <source>A recovery file could not be used: it is not a plain file, is larger than %1 MB or is damaged. It was not read into any note and is kept as %2.</source>
        <translation>Eine Wiederherstellungsdatei konnte nicht verwendet werden: Sie ist keine gewöhnliche Datei, größer als %1 MB oder beschädigt. Sie wurde in keine Notiz übernommen und bleibt erhalten als %2.</translation>
    </message>
    <message>
        <source>%1 recovery files could not be used: they are not plain files, are larger than %2 MB or are damaged. They were not read into any note and are kept as:
%3</source>
        <translation>%1 Wiederherstellungsdateien konnten nicht verwendet werden: Sie sind keine gewöhnlichen Dateien, größer als %2 MB oder beschädigt. Sie wurden in keine Notiz übernommen und bleiben erhalten als:
%3</translation>
    </message>
    <message>
        <source>%1 is a link. Tackvelle keeps its recovery files elsewhere now and did not follow it: nothing there was read, written or removed. Remove the link if you did not make it.</source>
        <translation>%1 ist eine Verknüpfung. Tackvelle bewahrt seine Wiederherstellungsdateien jetzt an anderer Stelle auf und ist ihr nicht gefolgt: Dort wurde nichts gelesen, geschrieben oder entfernt. Entfernen Sie die Verknüpfung, wenn Sie sie nicht selbst angelegt haben.</translation>
    </message>
</context>
<context>
    <name>qx::ui::DataGrid</name>
    <message>
        <source>Delete Record ?</source>
        <translation>Datensatz löschen?</translation>
    </message>
    <message>
        <source>Restore Record ?</source>
        <translation>Datensatz wiederherstellen?</translation>
    </message>
</context>
<context>
    <name>qx::ui::EditTextDialog</name>
    <message>
        <source>Edit Note Text</source>
        <translation>Notiztext bearbeiten</translation>
    </message>
</context>
<context>
    <name>qx::ui::HelpWindow</name>
    <message>
        <source>Tackvelle Help</source>
        <translation>Tackvelle-Hilfe</translation>
    </message>
    <message>
        <source>&lt;p&gt;The help file &lt;b&gt;%1&lt;/b&gt; was not found.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Die Hilfedatei &lt;b&gt;%1&lt;/b&gt; wurde nicht gefunden.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>qx::ui::RichEdit</name>
    <message>
        <source>Cannot find &quot;%1&quot;.</source>
        <translation>„%1“ wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>Wieder&amp;herstellen</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Ausschneiden</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>E&amp;infügen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Alles &amp;markieren</translation>
    </message>
    <message>
        <source>&amp;Font...</source>
        <translation>&amp;Schriftart ...</translation>
    </message>
    <message>
        <source>&amp;Bold</source>
        <translation>&amp;Fett</translation>
    </message>
    <message>
        <source>&amp;Italic</source>
        <translation>&amp;Kursiv</translation>
    </message>
    <message>
        <source>&amp;Underline</source>
        <translation>&amp;Unterstrichen</translation>
    </message>
    <message>
        <source>&amp;Strikeout</source>
        <translation>&amp;Durchgestrichen</translation>
    </message>
    <message>
        <source>Text &amp;Colour...</source>
        <translation>&amp;Textfarbe ...</translation>
    </message>
    <message>
        <source>Align &amp;Left</source>
        <translation>&amp;Linksbündig</translation>
    </message>
    <message>
        <source>C&amp;entre</source>
        <translation>&amp;Zentriert</translation>
    </message>
    <message>
        <source>Align &amp;Right</source>
        <translation>&amp;Rechtsbündig</translation>
    </message>
    <message>
        <source>&amp;Justify</source>
        <translation>&amp;Blocksatz</translation>
    </message>
    <message>
        <source>Bulle&amp;t List</source>
        <translation>&amp;Aufzählung</translation>
    </message>
    <message>
        <source>&amp;Find...</source>
        <translation>&amp;Suchen ...</translation>
    </message>
    <message>
        <source>R&amp;eplace...</source>
        <translation>&amp;Ersetzen ...</translation>
    </message>
    <message>
        <source>&amp;Insert Picture...</source>
        <translation>&amp;Bild einfügen ...</translation>
    </message>
    <message>
        <source>Pictures show while the note is open but are not saved with it.</source>
        <translation>Bilder werden angezeigt, solange die Notiz geöffnet ist, aber nicht mit ihr gespeichert.</translation>
    </message>
    <message>
        <source>Edit &amp;Note Text...</source>
        <translation>&amp;Notiztext bearbeiten ...</translation>
    </message>
    <message>
        <source>F&amp;ormat</source>
        <translation>F&amp;ormat</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Schriftart</translation>
    </message>
    <message>
        <source>Text Colour</source>
        <translation>Textfarbe</translation>
    </message>
    <message>
        <source>Insert Picture</source>
        <translation>Bild einfügen</translation>
    </message>
    <message>
        <source>Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.svg);;All files (*)</source>
        <translation>Bilder (*.png *.jpg *.jpeg *.bmp *.gif *.svg);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Cannot insert the picture &quot;%1&quot;: %2.</source>
        <translation>Das Bild „%1“ kann nicht eingefügt werden: %2.</translation>
    </message>
</context>
<context>
    <name>qx::ui::SearchDialog</name>
    <message>
        <source>Re&amp;place with:</source>
        <translation>&amp;Ersetzen durch:</translation>
    </message>
    <message>
        <source>Match &amp;case</source>
        <translation>&amp;Groß-/Kleinschreibung beachten</translation>
    </message>
    <message>
        <source>&amp;Find Next</source>
        <translation>&amp;Weitersuchen</translation>
    </message>
    <message>
        <source>&amp;Replace</source>
        <translation>E&amp;rsetzen</translation>
    </message>
    <message>
        <source>Replace &amp;All</source>
        <translation>&amp;Alle ersetzen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Fi&amp;nd what:</source>
        <translation>&amp;Suchen nach:</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
</context>
<context>
    <name>qx::ui::SingleInstance</name>
    <message>
        <source>No private folder for the lock: %1.</source>
        <translation>Kein privater Ordner für die Sperre: %1.</translation>
    </message>
    <message>
        <source>Other copies cannot reach this one: %1</source>
        <translation>Andere Instanzen können diese nicht erreichen: %1</translation>
    </message>
    <message>
        <source>The lock file %1 could not be made: %2.</source>
        <translation>Die Sperrdatei %1 konnte nicht angelegt werden: %2.</translation>
    </message>
    <message>
        <source>%1 is not this user&apos;s (%2): the request was not sent.</source>
        <translation>%1 gehört nicht diesem Benutzer (%2): die Anfrage wurde nicht gesendet.</translation>
    </message>
</context>
</TS>
