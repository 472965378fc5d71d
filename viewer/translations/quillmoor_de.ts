<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>%1 %2
See and work your handheld&apos;s screen from the desktop.
© Norvale</source>
        <translation>%1 %2
Den Bildschirm Ihres Handhelds vom Desktop aus sehen und bedienen.
© Norvale</translation>
    </message>
</context>
<context>
    <name>CDeviceLinkDlg</name>
    <message>
        <source>Device Link</source>
        <translation>Geräteverbindung</translation>
    </message>
    <message>
        <source>&amp;Emulated handheld on this computer</source>
        <translation>&amp;Emuliertes Handheld auf diesem Computer</translation>
    </message>
    <message>
        <source>Device over &amp;SSH</source>
        <translation>Gerät über &amp;SSH</translation>
    </message>
    <message>
        <source>host name, address or ssh_config Host</source>
        <translation>Hostname, Adresse oder Host aus ssh_config</translation>
    </message>
    <message>
        <source>ssh&apos;s choice</source>
        <translation>Wahl von ssh</translation>
    </message>
    <message>
        <source>22 (ssh&apos;s choice)</source>
        <translation>22 (Wahl von ssh)</translation>
    </message>
    <message>
        <source>key agent / ssh&apos;s default keys</source>
        <translation>Schlüsselagent / Standardschlüssel von ssh</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Durchsuchen...</translation>
    </message>
    <message>
        <source>the device session&apos;s</source>
        <translation>die der Gerätesitzung</translation>
    </message>
    <message>
        <source>&amp;Host:</source>
        <translation>&amp;Host:</translation>
    </message>
    <message>
        <source>&amp;User:</source>
        <translation>&amp;Benutzer:</translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation>&amp;Port:</translation>
    </message>
    <message>
        <source>&amp;Identity file:</source>
        <translation>&amp;Identitätsdatei:</translation>
    </message>
    <message>
        <source>&amp;Display:</source>
        <translation>&amp;Anzeige:</translation>
    </message>
    <message>
        <source>&amp;Test</source>
        <translation>&amp;Testen</translation>
    </message>
    <message>
        <source>Test reports whether the device is reachable, whether it accepts the key, its architecture and display.</source>
        <translation>Testen meldet, ob das Gerät erreichbar ist, ob es den Schlüssel annimmt, seine Architektur und seine Anzeige.</translation>
    </message>
    <message>
        <source>Testing...</source>
        <translation>Wird getestet...</translation>
    </message>
    <message>
        <source>Identity File</source>
        <translation>Identitätsdatei</translation>
    </message>
    <message>
        <source>Start the &amp;agent with the device</source>
        <translation>Den Agenten mit dem &amp;Gerät starten</translation>
    </message>
    <message>
        <source>Connect To Device installs a start entry on the device (a systemd user unit, an XDG autostart entry or a busybox inittab line), so the agent starts with the device and keeps trying to reach this viewer</source>
        <translation>„Mit Gerät verbinden“ legt auf dem Gerät einen Starteintrag an (eine systemd-Benutzereinheit, einen XDG-Autostart-Eintrag oder eine Zeile in der inittab von busybox), sodass der Agent mit dem Gerät startet und diesen Viewer immer wieder zu erreichen versucht</translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>Device &amp;Link...</source>
        <translation>Geräte&amp;verbindung...</translation>
    </message>
    <message>
        <source>Choose the device that Connect To Device reaches</source>
        <translation>Das Gerät wählen, das „Mit Gerät verbinden“ erreicht</translation>
    </message>
</context>
<context>
    <name>quillmoor</name>
    <message>
        <source>Vistrel</source>
        <translation>Vistrel</translation>
    </message>
    <message>
        <source>Install the agent on the linked device, or start it there
Connect the device</source>
        <translation>Den Agenten auf dem verbundenen Gerät installieren oder dort starten
Gerät verbinden</translation>
    </message>
    <message>
        <source>Disconnect from mobile device
Disconnect</source>
        <translation>Verbindung zum Mobilgerät trennen
Trennen</translation>
    </message>
    <message>
        <source>Zoom in mobile screen.</source>
        <translation>Mobilbildschirm vergrößern.</translation>
    </message>
    <message>
        <source>Zoom out mobile screen.</source>
        <translation>Mobilbildschirm verkleinern.</translation>
    </message>
    <message>
        <source>Save current mobile device screen to a specified filename.
Save to file.</source>
        <translation>Aktuellen Bildschirm des Mobilgeräts unter einem angegebenen Dateinamen speichern.
In Datei speichern.</translation>
    </message>
    <message>
        <source>Original size of mobile screen.</source>
        <translation>Originalgröße des Mobilbildschirms.</translation>
    </message>
    <message>
        <source>Copy current mobile screen to clipboard.
Copy to clipboard</source>
        <translation>Aktuellen Mobilbildschirm in die Zwischenablage kopieren.
In die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>View mobile screen in full screen window.</source>
        <translation>Mobilbildschirm in einem Vollbildfenster anzeigen.</translation>
    </message>
    <message>
        <source>Auto resize view.
Auto Size</source>
        <translation>Ansichtsgröße automatisch anpassen.
Automatische Größe</translation>
    </message>
    <message>
        <source>Capture current screen to an image file
Quick Capture</source>
        <translation>Aktuellen Bildschirm in eine Bilddatei aufnehmen
Schnellaufnahme</translation>
    </message>
    <message>
        <source>Always on top when view mobile screen.</source>
        <translation>Beim Anzeigen des Mobilbildschirms immer im Vordergrund.</translation>
    </message>
    <message>
        <source>Every Quick Capture screenshot will be one frame of the animation.
 Start animation record. Every Quick Capture will be recorded.</source>
        <translation>Jede Schnellaufnahme wird ein Bild der Animation.
 Animationsaufnahme starten. Jede Schnellaufnahme wird aufgezeichnet.</translation>
    </message>
    <message>
        <source>Save the captured screenshots to a multi-frame GIF.
Stop record and save the animation file. </source>
        <translation>Die aufgenommenen Bildschirmfotos als GIF mit mehreren Bildern speichern.
Aufnahme beenden und die Animationsdatei speichern. </translation>
    </message>
    <message>
        <source>Change the quick capture folder and format and the animation options.
Preferences</source>
        <translation>Ordner und Format der Schnellaufnahme und die Animationsoptionen ändern.
Einstellungen</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Connection Status</source>
        <translation>Verbindungsstatus</translation>
    </message>
    <message>
        <source>Select a folder to save the quick capture images.</source>
        <translation>Einen Ordner für die Bilder der Schnellaufnahme wählen.</translation>
    </message>
    <message>
        <source>Can&apos;t perform this command.Error Code:%1.</source>
        <translation>Dieser Befehl kann nicht ausgeführt werden. Fehlercode: %1.</translation>
    </message>
    <message>
        <source>Failed to initialize network communication.</source>
        <translation>Die Netzwerkkommunikation konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>Failed to create CMainFrame.(critical error)</source>
        <translation>CMainFrame konnte nicht erstellt werden. (kritischer Fehler)</translation>
    </message>
    <message>
        <source>Can&apos;t load the device link (librapi.so). Connect To Device is not available; the agent on a device can still connect to this computer.</source>
        <translation>Die Geräteverbindung (librapi.so) kann nicht geladen werden. „Mit Gerät verbinden“ ist nicht verfügbar; der Agent auf einem Gerät kann sich trotzdem mit diesem Computer verbinden.</translation>
    </message>
    <message>
        <source>Failed to create quick capture directory.Quick capture to this folder:
%1.</source>
        <translation>Der Ordner für die Schnellaufnahme konnte nicht erstellt werden. Schnellaufnahmen gehen in diesen Ordner:
%1.</translation>
    </message>
    <message>
        <source>Congratulations! Vistrel is installed to device. 
You can use it now!</source>
        <translation>Glückwunsch! Vistrel ist auf dem Gerät installiert. 
Sie können es jetzt verwenden!</translation>
    </message>
    <message>
        <source>The device link (librapi.so) is not installed. 
Start Vistrel on the device and connect it to this computer (port 15532).</source>
        <translation>Die Geräteverbindung (librapi.so) ist nicht installiert. 
Starten Sie Vistrel auf dem Gerät und verbinden Sie es mit diesem Computer (Port 15532).</translation>
    </message>
    <message>
        <source>Can&apos;t reach the device link. Start the emulated handheld (vistrel-handheld) or choose a device under Tools &gt; Device Link.</source>
        <translation>Die Geräteverbindung ist nicht erreichbar. Starten Sie das emulierte Handheld (vistrel-handheld) oder wählen Sie ein Gerät unter Extras &gt; Geräteverbindung.</translation>
    </message>
    <message>
        <source>You can only record %1 frames to animation.
The frame count exceed this limit will not be save to animation file.</source>
        <translation>Eine Animation kann höchstens %1 Bilder aufnehmen.
Bilder über dieser Grenze werden nicht in der Animationsdatei gespeichert.</translation>
    </message>
    <message>
        <source>Failed to install Vistrel to device. 
Remove \Vistrel.cab from the device if an earlier installation was interrupted, and try again.</source>
        <translation>Vistrel konnte nicht auf dem Gerät installiert werden. 
Entfernen Sie \Vistrel.cab vom Gerät, falls eine frühere Installation unterbrochen wurde, und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>&amp;Connect To Device</source>
        <translation>Mit Gerät &amp;verbinden</translation>
    </message>
    <message>
        <source>&amp;Disconnect with Device</source>
        <translation>Vom Gerät &amp;trennen</translation>
    </message>
    <message>
        <source>&amp;Start Animation Record</source>
        <translation>Animationsaufnahme &amp;starten</translation>
    </message>
    <message>
        <source>&amp;End Animation Record</source>
        <translation>Animationsaufnahme &amp;beenden</translation>
    </message>
    <message>
        <source>Copy To Cli&amp;pboard	Ctrl+C</source>
        <translation>In die &amp;Zwischenablage kopieren	Ctrl+C</translation>
    </message>
    <message>
        <source>&amp;Quick Capture	Ctrl+Q</source>
        <translation>S&amp;chnellaufnahme	Ctrl+Q</translation>
    </message>
    <message>
        <source>Save Image &amp;As...</source>
        <translation>Bild speichern &amp;unter...</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>B&amp;eenden</translation>
    </message>
    <message>
        <source>Original &amp;Size</source>
        <translation>&amp;Originalgröße</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>Ver&amp;größern</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>Ver&amp;kleinern</translation>
    </message>
    <message>
        <source>&amp;Full Screen	Alt+Enter</source>
        <translation>&amp;Vollbild	Alt+Enter</translation>
    </message>
    <message>
        <source>&amp;Auto Size</source>
        <translation>&amp;Automatische Größe</translation>
    </message>
    <message>
        <source>Always On &amp;Top</source>
        <translation>Immer im Vor&amp;dergrund</translation>
    </message>
    <message>
        <source>Rotate &amp;CW</source>
        <translation>Im &amp;Uhrzeigersinn drehen</translation>
    </message>
    <message>
        <source>Rotate CC&amp;W</source>
        <translation>Gegen den Uhrzeigersinn d&amp;rehen</translation>
    </message>
    <message>
        <source>&amp;About Vistrel</source>
        <translation>&amp;Über Vistrel</translation>
    </message>
    <message>
        <source>&amp;GIF Options...</source>
        <translation>&amp;GIF-Optionen...</translation>
    </message>
    <message>
        <source>Animation &amp;Workshop...</source>
        <translation>Animations&amp;werkstatt...</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>About Vistrel</source>
        <translation>Über Vistrel</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Vistrel FullScreen Window</source>
        <translation>Vistrel-Vollbildfenster</translation>
    </message>
    <message>
        <source>&amp;Quick Capture Folder:</source>
        <translation>&amp;Ordner der Schnellaufnahme:</translation>
    </message>
    <message>
        <source>Save Image As:</source>
        <translation>Bild speichern als:</translation>
    </message>
    <message>
        <source>&amp;BMP image</source>
        <translation>&amp;BMP-Bild</translation>
    </message>
    <message>
        <source>&amp;JPEG</source>
        <translation>&amp;JPEG</translation>
    </message>
    <message>
        <source>&amp;GIF</source>
        <translation>&amp;GIF</translation>
    </message>
    <message>
        <source>&amp;PNG</source>
        <translation>&amp;PNG</translation>
    </message>
    <message>
        <source>Format &amp;Detail</source>
        <translation>Format&amp;details</translation>
    </message>
    <message>
        <source>Failed to copy current screen to clipboard.</source>
        <translation>Der aktuelle Bildschirm konnte nicht in die Zwischenablage kopiert werden.</translation>
    </message>
    <message>
        <source>BMP image(*.bmp)|*.BMP|JPEG image(*.jpg *.jpeg)|*.JPG *.JPEG|PNG image(*.png)|*.PNG|GIF image(*.gif)|*.GIF||</source>
        <translation>BMP-Bild(*.bmp)|*.BMP|JPEG-Bild(*.jpg *.jpeg)|*.JPG *.JPEG|PNG-Bild(*.png)|*.PNG|GIF-Bild(*.gif)|*.GIF||</translation>
    </message>
    <message>
        <source>Failed to write the image file %1.
%2</source>
        <translation>Die Bilddatei %1 konnte nicht geschrieben werden.
%2</translation>
    </message>
    <message>
        <source>Its name must end with .bmp, .jpg, .jpeg, .png or .gif.</source>
        <translation>Ihr Name muss auf .bmp, .jpg, .jpeg, .png oder .gif enden.</translation>
    </message>
    <message>
        <source>The picture could not be encoded.</source>
        <translation>Das Bild konnte nicht kodiert werden.</translation>
    </message>
    <message>
        <source>Failed to write the animation file %1.
%2
The recorded frames are kept: choose End Animation Record to try again.</source>
        <translation>Die Animationsdatei %1 konnte nicht geschrieben werden.
%2
Die aufgenommenen Bilder bleiben erhalten: Wählen Sie „Animationsaufnahme beenden“, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>Failed to create the quick capture folder %1.
%2
Choose another folder in Tools &gt; Preferences.</source>
        <translation>Der Ordner %1 für die Schnellaufnahme konnte nicht erstellt werden.
%2
Wählen Sie einen anderen Ordner unter Extras &gt; Einstellungen.</translation>
    </message>
    <message>
        <source>Failed to save the settings to %1.
%2
The settings changed in this run are lost.</source>
        <translation>Die Einstellungen konnten nicht in %1 gespeichert werden.
%2
Die in dieser Sitzung geänderten Einstellungen gehen verloren.</translation>
    </message>
    <message>
        <source>The folder %1 does not exist.</source>
        <translation>Der Ordner %1 existiert nicht.</translation>
    </message>
    <message>
        <source>%1 fps  %2 kB/s  compressed %3:1</source>
        <translation>%1 fps  %2 kB/s  komprimiert %3:1</translation>
    </message>
    <message>
        <source>%1 frames recorded</source>
        <translation>%1 Bilder aufgenommen</translation>
    </message>
    <message>
        <source>Port %1 is taken by another program; trying again every 5 seconds</source>
        <translation>Port %1 ist von einem anderen Programm belegt; neuer Versuch alle 5 Sekunden</translation>
    </message>
    <message>
        <source>Can&apos;t listen on port %1 (error %2); trying again every 5 seconds</source>
        <translation>Auf Port %1 kann nicht gelauscht werden (Fehler %2); neuer Versuch alle 5 Sekunden</translation>
    </message>
    <message>
        <source>Vistrel - %1</source>
        <translation>Vistrel - %1</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>%1 gespeichert</translation>
    </message>
    <message>
        <source>GIF image(*.gif)|*.GIF||</source>
        <translation>GIF-Bild(*.gif)|*.GIF||</translation>
    </message>
    <message>
        <source>Invalid file name.</source>
        <translation>Ungültiger Dateiname.</translation>
    </message>
    <message>
        <source>Start animation generator...</source>
        <translation>Animationsgenerator wird gestartet...</translation>
    </message>
    <message>
        <source>Convert snapshot %1 to 8 bit color depth.</source>
        <translation>Bildschirmfoto %1 wird in 8 Bit Farbtiefe umgewandelt.</translation>
    </message>
    <message>
        <source>Composing multi-frame animation GIF...</source>
        <translation>Animiertes GIF mit mehreren Bildern wird zusammengesetzt...</translation>
    </message>
    <message>
        <source>Convert complete.</source>
        <translation>Umwandlung abgeschlossen.</translation>
    </message>
    <message>
        <source>Animation Generator Summary</source>
        <translation>Zusammenfassung des Animationsgenerators</translation>
    </message>
    <message>
        <source>Vistrel animation generator information:</source>
        <translation>Informationen des Vistrel-Animationsgenerators:</translation>
    </message>
    <message>
        <source>File name:%1<byte value="xd"/>
File Size:%2 bytes<byte value="xd"/>
Compress ratio:%3 % <byte value="xd"/>
Total frame count:%4
</source>
        <translation>Dateiname:%1<byte value="xd"/>
Dateigröße:%2 Byte<byte value="xd"/>
Kompressionsrate:%3 % <byte value="xd"/>
Bilder insgesamt:%4
</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>Option</translation>
    </message>
    <message>
        <source>Animation GIF generation Options</source>
        <translation>Optionen für animierte GIFs</translation>
    </message>
    <message>
        <source>&amp;Delay on each frame(0.01s):</source>
        <translation>&amp;Dauer jedes Bildes (0,01 s):</translation>
    </message>
    <message>
        <source>Frame rate: 1 fps</source>
        <translation>Bildrate: 1 fps</translation>
    </message>
    <message>
        <source>Frame rate :%1 FPS</source>
        <translation>Bildrate :%1 FPS</translation>
    </message>
    <message>
        <source>&amp;Preview:</source>
        <translation>&amp;Vorschau:</translation>
    </message>
    <message>
        <source>Animation Workshop</source>
        <translation>Animationswerkstatt</translation>
    </message>
    <message>
        <source>Image File List:</source>
        <translation>Liste der Bilddateien:</translation>
    </message>
    <message>
        <source>Button3</source>
        <translation>Button3</translation>
    </message>
    <message>
        <source>Button4</source>
        <translation>Button4</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>&amp;Generate</source>
        <translation>&amp;Erzeugen</translation>
    </message>
    <message>
        <source>&amp;Preference</source>
        <translation>Ein&amp;stellungen</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Pictures(*.bmp *.jpg *.jpeg *.png *.gif)|*.BMP *.JPG *.JPEG *.PNG *.GIF|BMP image(*.bmp)|*.BMP|JPEG image(*.jpg *.jpeg)|*.JPG *.JPEG|PNG image(*.png)|*.PNG|GIF image(*.gif)|*.GIF||</source>
        <translation>Bilder(*.bmp *.jpg *.jpeg *.png *.gif)|*.BMP *.JPG *.JPEG *.PNG *.GIF|BMP-Bild(*.bmp)|*.BMP|JPEG-Bild(*.jpg *.jpeg)|*.JPG *.JPEG|PNG-Bild(*.png)|*.PNG|GIF-Bild(*.gif)|*.GIF||</translation>
    </message>
    <message>
        <source>These files are not in the list:
%1
The animation is made of the pictures the list shows.</source>
        <translation>Diese Dateien stehen nicht in der Liste:
%1
Die Animation besteht aus den Bildern, die die Liste zeigt.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Its picture is %1 x %2 pixels, the list&apos;s are %3 x %4.</source>
        <translation>Ihr Bild hat %1 x %2 Pixel, die der Liste haben %3 x %4.</translation>
    </message>
    <message>
        <source>Its name has no extension.</source>
        <translation>Ihr Name hat keine Endung.</translation>
    </message>
    <message>
        <source>It is not a BMP, JPEG, PNG or GIF picture.</source>
        <translation>Sie ist kein BMP-, JPEG-, PNG- oder GIF-Bild.</translation>
    </message>
    <message>
        <source>Make exist screenshots to an animation GIF.
Make exist screenshots to an animation GIF.</source>
        <translation>Vorhandene Bildschirmfotos zu einem animierten GIF machen.
Vorhandene Bildschirmfotos zu einem animierten GIF machen.</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>E&amp;xtras</translation>
    </message>
    <message>
        <source>Please enter an integer between %1 and %2.</source>
        <translation>Bitte eine ganze Zahl zwischen %1 und %2 eingeben.</translation>
    </message>
    <message>
        <source>Accept agents from &amp;other computers</source>
        <translation>Agenten von &amp;anderen Computern annehmen</translation>
    </message>
    <message>
        <source>An agent on another computer asks to show its screen here: %1. Only accept a device you know.</source>
        <translation>Ein Agent auf einem anderen Computer möchte hier seinen Bildschirm zeigen: %1. Nehmen Sie nur ein Gerät an, das Sie kennen.</translation>
    </message>
    <message>
        <source>Another agent on this computer (%1) asks to take over this session. Only accept it if you started it yourself.</source>
        <translation>Ein anderer Agent auf diesem Computer (%1) möchte diese Sitzung übernehmen. Nehmen Sie ihn nur an, wenn Sie ihn selbst gestartet haben.</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Annehmen</translation>
    </message>
    <message>
        <source>Refuse</source>
        <translation>Ablehnen</translation>
    </message>
    <message>
        <source>Always accept this device</source>
        <translation>Dieses Gerät immer annehmen</translation>
    </message>
    <message>
        <source>Connecting to the device, installing and starting Vistrel there (Disconnect ends it)...</source>
        <translation>Verbindung zum Gerät, Vistrel wird dort installiert und gestartet („Trennen“ bricht ab)...</translation>
    </message>
    <message>
        <source>The device is not taking input: clicks and keys are dropped until it catches up.</source>
        <translation>Das Gerät nimmt keine Eingaben an: Klicks und Tasten werden verworfen, bis es aufholt.</translation>
    </message>
    <message>
        <source>Scale the mobile screen to the window, keeping its aspect ratio.
Fit to Window</source>
        <translation>Den Mobilbildschirm an das Fenster anpassen, mit gleichem Seitenverhältnis.
An Fenster anpassen</translation>
    </message>
    <message>
        <source>Draw a picture fitted to the window smoothed instead of crisp.</source>
        <translation>Ein an das Fenster angepasstes Bild geglättet statt scharf zeichnen.</translation>
    </message>
    <message>
        <source>Send every key to the device, accelerators and Alt combinations included (Right Ctrl turns it on and off).
Keyboard Capture</source>
        <translation>Jede Taste an das Gerät senden, auch Tastenkürzel und Alt-Kombinationen (Strg rechts schaltet es ein und aus).
Tastatur erfassen</translation>
    </message>
    <message>
        <source>List the keys of the viewer and how they reach the device.</source>
        <translation>Die Tasten des Viewers auflisten und wie sie das Gerät erreichen.</translation>
    </message>
    <message>
        <source>Type Ctrl+C on the device.</source>
        <translation>Strg+C auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Ctrl+D on the device.</source>
        <translation>Strg+D auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Ctrl+Z on the device.</source>
        <translation>Strg+Z auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+Del on the device.</source>
        <translation>Strg+Alt+Entf auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F1 on the device.</source>
        <translation>Strg+Alt+F1 auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F2 on the device.</source>
        <translation>Strg+Alt+F2 auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F3 on the device.</source>
        <translation>Strg+Alt+F3 auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F4 on the device.</source>
        <translation>Strg+Alt+F4 auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F5 on the device.</source>
        <translation>Strg+Alt+F5 auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F6 on the device.</source>
        <translation>Strg+Alt+F6 auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Type Alt+Tab on the device.</source>
        <translation>Alt+Tab auf dem Gerät tippen.</translation>
    </message>
    <message>
        <source>Press and release the Super (Windows) key on the device.</source>
        <translation>Die Super-Taste (Windows-Taste) auf dem Gerät drücken und loslassen.</translation>
    </message>
    <message>
        <source>Fit to Wi&amp;ndow</source>
        <translation>An &amp;Fenster anpassen</translation>
    </message>
    <message>
        <source>S&amp;mooth Scaling</source>
        <translation>&amp;Glatt skalieren</translation>
    </message>
    <message>
        <source>&amp;Keyboard Capture	Right Ctrl</source>
        <translation>&amp;Tastatur erfassen	Right Ctrl</translation>
    </message>
    <message>
        <source>&amp;Keyboard Shortcuts</source>
        <translation>&amp;Tastenkürzel</translation>
    </message>
    <message>
        <source>Ctrl+&amp;C</source>
        <translation>Strg+&amp;C</translation>
    </message>
    <message>
        <source>Ctrl+&amp;D</source>
        <translation>Strg+&amp;D</translation>
    </message>
    <message>
        <source>Ctrl+&amp;Z</source>
        <translation>Strg+&amp;Z</translation>
    </message>
    <message>
        <source>Ctrl+Alt+De&amp;l</source>
        <translation>Strg+Alt+Ent&amp;f</translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;1</source>
        <translation>Strg+Alt+F&amp;1</translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;2</source>
        <translation>Strg+Alt+F&amp;2</translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;3</source>
        <translation>Strg+Alt+F&amp;3</translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;4</source>
        <translation>Strg+Alt+F&amp;4</translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;5</source>
        <translation>Strg+Alt+F&amp;5</translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;6</source>
        <translation>Strg+Alt+F&amp;6</translation>
    </message>
    <message>
        <source>Alt+&amp;Tab</source>
        <translation>Alt+&amp;Tab</translation>
    </message>
    <message>
        <source>&amp;Super</source>
        <translation>&amp;Super</translation>
    </message>
    <message>
        <source>Sen&amp;d Keys</source>
        <translation>Tasten &amp;senden</translation>
    </message>
    <message>
        <source>Keys to device (%1 releases)</source>
        <translation>Tasten zum Gerät (%1 gibt frei)</translation>
    </message>
    <message>
        <source>%1 captures keys</source>
        <translation>%1 erfasst die Tasten</translation>
    </message>
    <message>
        <source>Keyboard Shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Taste</translation>
    </message>
    <message>
        <source>What it does</source>
        <translation>Wirkung</translation>
    </message>
    <message>
        <source>Waiting for %1...</source>
        <translation>Warten auf %1...</translation>
    </message>
    <message>
        <source>Send Files...</source>
        <translation>Dateien senden...</translation>
    </message>
    <message>
        <source>Copy files to a folder on the device</source>
        <translation>Dateien in einen Ordner auf dem Gerät kopieren</translation>
    </message>
    <message>
        <source>Send Files</source>
        <translation>Dateien senden</translation>
    </message>
    <message>
        <source>Sending %1 (%2 of %3)</source>
        <translation>%1 wird gesendet (%2 von %3)</translation>
    </message>
    <message>
        <source>%1 of %2, %3/s</source>
        <translation>%1 von %2, %3/s</translation>
    </message>
    <message>
        <source>%1 was not sent: its name would leave the folder on the device.</source>
        <translation>%1 wurde nicht gesendet: Sein Name würde den Ordner auf dem Gerät verlassen.</translation>
    </message>
    <message>
        <source>%1 was not sent: it cannot be read here (%2).</source>
        <translation>%1 wurde nicht gesendet: Die Datei kann hier nicht gelesen werden (%2).</translation>
    </message>
    <message>
        <source>%1 was not sent. The device says: %2</source>
        <translation>%1 wurde nicht gesendet. Das Gerät meldet: %2</translation>
    </message>
    <message>
        <source>%1 was not sent: the device cannot be reached over SSH (%2).</source>
        <translation>%1 wurde nicht gesendet: Das Gerät ist über SSH nicht erreichbar (%2).</translation>
    </message>
    <message>
        <source>%1 is named %2 on the device: the folder already holds a file of that name.</source>
        <translation>%1 heißt auf dem Gerät %2: Der Ordner enthält bereits eine Datei dieses Namens.</translation>
    </message>
    <message>
        <source>The files cannot be sent: no worker thread can be started.</source>
        <translation>Die Dateien können nicht gesendet werden: Es lässt sich kein Arbeitsthread starten.</translation>
    </message>
    <message>
        <source>Send &amp;files to:</source>
        <translation>Dateien senden &amp;nach:</translation>
    </message>
    <message>
        <source>The folder on the device that dropped files and File &gt; Send Files... copy into (~ is the device user&apos;s home)</source>
        <translation>Der Ordner auf dem Gerät, in den abgelegte Dateien und Datei &gt; Dateien senden... kopiert werden (~ ist der Benutzerordner des Geräts)</translation>
    </message>
    <message>
        <source>Record the device&apos;s screen as it arrives into a WebM or MP4 video.
Start Video Recording</source>
        <translation>Den Bildschirm des Geräts, wie er ankommt, als WebM- oder MP4-Video aufnehmen.
Videoaufnahme starten</translation>
    </message>
    <message>
        <source>End the video recording and close its file.
Stop Video Recording</source>
        <translation>Die Videoaufnahme beenden und ihre Datei schließen.
Videoaufnahme anhalten</translation>
    </message>
    <message>
        <source>Start &amp;Video Recording	Ctrl+Shift+R</source>
        <translation>Vi&amp;deoaufnahme starten	Ctrl+Shift+R</translation>
    </message>
    <message>
        <source>Stop Video &amp;Recording	Ctrl+Shift+R</source>
        <translation>Videoaufnahme an&amp;halten	Ctrl+Shift+R</translation>
    </message>
    <message>
        <source>WebM video (VP9)(*.webm)|*.webm|MP4 video (H.264)(*.mp4)|*.mp4||</source>
        <translation>WebM-Video (VP9)(*.webm)|*.webm|MP4-Video (H.264)(*.mp4)|*.mp4||</translation>
    </message>
    <message>
        <source>REC %1:%2</source>
        <translation>REC %1:%2</translation>
    </message>
    <message>
        <source>The video recording could not start in %1.
%2</source>
        <translation>Die Videoaufnahme in %1 konnte nicht beginnen.
%2</translation>
    </message>
    <message>
        <source>Its name must end with .webm or .mp4.</source>
        <translation>Ihr Name muss auf .webm oder .mp4 enden.</translation>
    </message>
    <message>
        <source>The disk is full: the video recording ended.
%1 holds the %2 frames recorded until then and plays; %3 frames were dropped.</source>
        <translation>Der Datenträger ist voll: Die Videoaufnahme wurde beendet.
%1 enthält die %2 bis dahin aufgenommenen Bilder und lässt sich abspielen; %3 Bilder wurden verworfen.</translation>
    </message>
    <message>
        <source>The video recording ended: %4.
%1 holds the %2 frames recorded until then; %3 frames were dropped.</source>
        <translation>Die Videoaufnahme wurde beendet: %4.
%1 enthält die %2 bis dahin aufgenommenen Bilder; %3 Bilder wurden verworfen.</translation>
    </message>
    <message>
        <source>Saved %1: %2 frames, %3 dropped</source>
        <translation>%1 gespeichert: %2 Bilder, %3 verworfen</translation>
    </message>
    <message>
        <source>The video %1 is saved with %2 frames. The encoder could not keep up: %3 frames were dropped.</source>
        <translation>Das Video %1 ist mit %2 Bildern gespeichert. Der Encoder kam nicht nach: %3 Bilder wurden verworfen.</translation>
    </message>
    <message>
        <source>No picture arrived while recording: no video was saved.</source>
        <translation>Während der Aufnahme kam kein Bild an: Es wurde kein Video gespeichert.</translation>
    </message>
    <message>
        <source>The video encoder is not available (FFmpeg&apos;s libvpx or x264).</source>
        <translation>Der Video-Encoder ist nicht verfügbar (libvpx oder x264 von FFmpeg).</translation>
    </message>
    <message>
        <source>The file cannot be created there.</source>
        <translation>Die Datei kann dort nicht angelegt werden.</translation>
    </message>
    <message>
        <source>the file cannot be written</source>
        <translation>die Datei kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>the encoder failed</source>
        <translation>der Encoder ist gescheitert</translation>
    </message>
    <message>
        <source>not enough memory</source>
        <translation>nicht genug Speicher</translation>
    </message>
    <message>
        <source>The disk has no room for the video.</source>
        <translation>Auf dem Datenträger ist kein Platz für das Video.</translation>
    </message>
    <message>
        <source>No device takes the files. Start the emulated handheld (vistrel-handheld) or choose a device over SSH under Tools &gt; Device Link.</source>
        <translation>Kein Gerät nimmt die Dateien an. Starten Sie das emulierte Handheld (vistrel-handheld) oder wählen Sie unter Extras &gt; Geräteverbindung ein Gerät über SSH.</translation>
    </message>
    <message>
        <source>The device %1 has not been seen before.
Its host key fingerprint is:

%2

Compare it with the fingerprint of the host key of the device&apos;s own SSH server, read on the device itself.
Trust this device?</source>
        <translation>Das Gerät %1 ist bisher unbekannt.
Der Fingerabdruck seines Host-Schlüssels lautet:

%2

Vergleichen Sie ihn mit dem Fingerabdruck des Host-Schlüssels des SSH-Servers des Geräts, auf dem Gerät selbst abgelesen.
Diesem Gerät vertrauen?</translation>
    </message>
    <message>
        <source>The device %1 has not been seen before.
Its host key fingerprint is:

%2

Compare it with the fingerprint of the %3 host key of the device&apos;s own SSH server, read on the device itself.
Trust this device?</source>
        <translation>Das Gerät %1 ist bisher unbekannt.
Der Fingerabdruck seines Host-Schlüssels lautet:

%2

Vergleichen Sie ihn mit dem Fingerabdruck des %3-Host-Schlüssels des SSH-Servers des Geräts, auf dem Gerät selbst abgelesen.
Diesem Gerät vertrauen?</translation>
    </message>
    <message>
        <source>The host key of %1 was not accepted. Nothing was done on the device.</source>
        <translation>Der Host-Schlüssel von %1 wurde nicht angenommen. Auf dem Gerät wurde nichts verändert.</translation>
    </message>
    <message>
        <source>The device %1 is a %2 computer, but this viewer carries the agent only for %3. Nothing was installed on the device. (A build of Vistrel for %2 is needed: see the README on builds for other architectures.)</source>
        <translation>Das Gerät %1 ist ein %2-Rechner, dieser Viewer bringt den Agenten aber nur für %3 mit. Auf dem Gerät wurde nichts installiert. (Ein Build von Vistrel für %2 wird benötigt: siehe die README zu Builds für andere Architekturen.)</translation>
    </message>
    <message>
        <source>The device %1 lacks shared libraries that the agent needs: %2. Nothing was installed on the device. Install them there (for instance with the device&apos;s package manager) and connect again.</source>
        <translation>Dem Gerät %1 fehlen gemeinsame Bibliotheken, die der Agent braucht: %2. Auf dem Gerät wurde nichts installiert. Installieren Sie sie dort (etwa mit der Paketverwaltung des Geräts) und verbinden Sie erneut.</translation>
    </message>
    <message>
        <source>The link to the device %1 was lost, and with it the agent&apos;s connection.</source>
        <translation>Die Verbindung zum Gerät %1 ist abgerissen und mit ihr die Verbindung des Agenten.</translation>
    </message>
    <message>
        <source>Connect To Device again once the device can be reached.</source>
        <translation>Wählen Sie erneut „Mit Gerät verbinden“, sobald das Gerät erreichbar ist.</translation>
    </message>
    <message>
        <source>The host key of %1 has changed since it was trusted. The link is refused: another machine may be answering in the device&apos;s place. If the device was reinstalled, remove its line from %2 and connect again.</source>
        <translation>Der Host-Schlüssel von %1 hat sich geändert, seit ihm vertraut wurde. Die Verbindung wird abgelehnt: Womöglich antwortet ein anderer Rechner an Stelle des Geräts. Wurde das Gerät neu installiert, entfernen Sie seine Zeile aus %2 und verbinden Sie erneut.</translation>
    </message>
    <message>
        <source>The device %1 refused the key. The link signs in with a key or the key agent only: add your public key to ~/.ssh/authorized_keys on the device, or choose the key under Tools &gt; Device Link.</source>
        <translation>Das Gerät %1 hat den Schlüssel abgelehnt. Die Verbindung meldet sich nur mit einem Schlüssel oder dem Schlüsselagenten an: Fügen Sie Ihren öffentlichen Schlüssel auf dem Gerät zu ~/.ssh/authorized_keys hinzu oder wählen Sie den Schlüssel unter Extras &gt; Geräteverbindung.</translation>
    </message>
    <message>
        <source>The device %1 cannot be reached. Check that it is on, on the network, and runs an SSH server.</source>
        <translation>Das Gerät %1 ist nicht erreichbar. Prüfen Sie, ob es eingeschaltet und im Netz ist und einen SSH-Server betreibt.</translation>
    </message>
    <message>
        <source>Port 15532 is already in use on the device %1, so the agent&apos;s connection cannot be carried back. End the program that uses it on the device and try again.</source>
        <translation>Port 15532 ist auf dem Gerät %1 schon belegt, daher kann die Verbindung des Agenten nicht zurückgeleitet werden. Beenden Sie das Programm, das ihn auf dem Gerät nutzt, und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The ssh program is not installed on this computer (package openssh-client).</source>
        <translation>Das Programm ssh ist auf diesem Computer nicht installiert (Paket openssh-client).</translation>
    </message>
    <message>
        <source>The device %1 was reached, but its Vistrel folder or installer cannot be made there.</source>
        <translation>Das Gerät %1 wurde erreicht, aber sein Vistrel-Ordner oder Installationsprogramm lässt sich dort nicht anlegen.</translation>
    </message>
    <message>
        <source>The device link settings are incomplete: choose a host under Tools &gt; Device Link.</source>
        <translation>Die Einstellungen der Geräteverbindung sind unvollständig: Wählen Sie unter Extras &gt; Geräteverbindung einen Host.</translation>
    </message>
    <message>
        <source>The link to the device %1 failed.</source>
        <translation>Die Verbindung zum Gerät %1 ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Nothing was done on the device.</source>
        <translation>Auf dem Gerät wurde nichts verändert.</translation>
    </message>
    <message>
        <source>(none found)</source>
        <translation>(keines gefunden)</translation>
    </message>
    <message>
        <source>not checked (no agent for this architecture)</source>
        <translation>nicht geprüft (kein Agent für diese Architektur)</translation>
    </message>
    <message>
        <source>all there</source>
        <translation>alle vorhanden</translation>
    </message>
    <message>
        <source>MISSING %1</source>
        <translation>FEHLEN: %1</translation>
    </message>
    <message>
        <source>not checked (the device could not list them)</source>
        <translation>nicht geprüft (das Gerät konnte sie nicht auflisten)</translation>
    </message>
    <message>
        <source>not checked (%1)</source>
        <translation>nicht geprüft (%1)</translation>
    </message>
    <message>
        <source>The device link (librapi.so) is not available on this computer.</source>
        <translation>Die Geräteverbindung (librapi.so) ist auf diesem Computer nicht verfügbar.</translation>
    </message>
    <message>
        <source>Emulated handheld: running.</source>
        <translation>Emuliertes Handheld: läuft.</translation>
    </message>
    <message>
        <source>none for this architecture (this viewer carries the agent for %1)</source>
        <translation>keiner für diese Architektur (dieser Viewer bringt den Agenten für %1 mit)</translation>
    </message>
    <message>
        <source>Reachable: yes
Host key: trusted
Key accepted: yes
Architecture: %1
Display: %2
Port 15532 on the device: free (forwarded to this computer)
Agent: %3</source>
        <translation>Erreichbar: ja
Host-Schlüssel: vertraut
Schlüssel angenommen: ja
Architektur: %1
Anzeige: %2
Port 15532 auf dem Gerät: frei (zu diesem Computer weitergeleitet)
Agent: %3</translation>
    </message>
    <message>
        <source>Agent&apos;s libraries: %1</source>
        <translation>Bibliotheken des Agenten: %1</translation>
    </message>
    <message>
        <source>Reachable: yes
Host key: not trusted yet (%1); Connect To Device asks you to accept it</source>
        <translation>Erreichbar: ja
Host-Schlüssel: noch nicht vertraut (%1); „Mit Gerät verbinden“ fragt, ob Sie ihn annehmen</translation>
    </message>
    <message>
        <source>fingerprint unknown</source>
        <translation>Fingerabdruck unbekannt</translation>
    </message>
    <message>
        <source>Reachable: yes
Host key: CHANGED since it was trusted - refused</source>
        <translation>Erreichbar: ja
Host-Schlüssel: GEÄNDERT, seit ihm vertraut wurde – abgelehnt</translation>
    </message>
    <message>
        <source>Reachable: yes
Host key: trusted
Key accepted: no</source>
        <translation>Erreichbar: ja
Host-Schlüssel: vertraut
Schlüssel angenommen: nein</translation>
    </message>
    <message>
        <source>Reachable: yes
Key accepted: yes
Port 15532 on the device: in use</source>
        <translation>Erreichbar: ja
Schlüssel angenommen: ja
Port 15532 auf dem Gerät: belegt</translation>
    </message>
    <message>
        <source>Reachable: no</source>
        <translation>Erreichbar: nein</translation>
    </message>
    <message>
        <source>Emulated handheld: not running (start vistrel-handheld).</source>
        <translation>Emuliertes Handheld: läuft nicht (starten Sie vistrel-handheld).</translation>
    </message>
    <message>
        <source>Share the c&amp;lipboard with the device</source>
        <translation>Zwischenablage mit dem Gerät tei&amp;len</translation>
    </message>
    <message>
        <source>The link failed.</source>
        <translation>Die Verbindung ist fehlgeschlagen.</translation>
    </message>
</context>
</TS>
