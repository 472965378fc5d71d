<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>%1 %2
See and work your handheld&apos;s screen from the desktop.
© Norvale</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CDeviceLinkDlg</name>
    <message>
        <source>Device Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Emulated handheld on this computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device over &amp;SSH</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>host name, address or ssh_config Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ssh&apos;s choice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>22 (ssh&apos;s choice)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>key agent / ssh&apos;s default keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the device session&apos;s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Host:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;User:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Identity file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Display:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test reports whether the device is reachable, whether it accepts the key, its architecture and display.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Testing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Identity File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start the &amp;agent with the device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect To Device installs a start entry on the device (a systemd user unit, an XDG autostart entry or a busybox inittab line), so the agent starts with the device and keeps trying to reach this viewer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>Device &amp;Link...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the device that Connect To Device reaches</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quillmoor</name>
    <message>
        <source>Vistrel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install the agent on the linked device, or start it there
Connect the device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect from mobile device
Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom in mobile screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom out mobile screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save current mobile device screen to a specified filename.
Save to file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original size of mobile screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy current mobile screen to clipboard.
Copy to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View mobile screen in full screen window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto resize view.
Auto Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture current screen to an image file
Quick Capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always on top when view mobile screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every Quick Capture screenshot will be one frame of the animation.
 Start animation record. Every Quick Capture will be recorded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the captured screenshots to a multi-frame GIF.
Stop record and save the animation file. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change the quick capture folder and format and the animation options.
Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a folder to save the quick capture images.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t perform this command.Error Code:%1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to initialize network communication.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create CMainFrame.(critical error)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t load the device link (librapi.so). Connect To Device is not available; the agent on a device can still connect to this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create quick capture directory.Quick capture to this folder:
%1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Congratulations! Vistrel is installed to device. 
You can use it now!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device link (librapi.so) is not installed. 
Start Vistrel on the device and connect it to this computer (port 15532).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t reach the device link. Start the emulated handheld (vistrel-handheld) or choose a device under Tools &gt; Device Link.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can only record %1 frames to animation.
The frame count exceed this limit will not be save to animation file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to install Vistrel to device. 
Remove \Vistrel.cab from the device if an earlier installation was interrupted, and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Connect To Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Disconnect with Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Start Animation Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;End Animation Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy To Cli&amp;pboard	Ctrl+C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quick Capture	Ctrl+Q</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Image &amp;As...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original &amp;Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Full Screen	Alt+Enter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Auto Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always On &amp;Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotate &amp;CW</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotate CC&amp;W</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About Vistrel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;GIF Options...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Animation &amp;Workshop...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Vistrel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vistrel FullScreen Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quick Capture Folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Image As:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;BMP image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;JPEG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;GIF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;PNG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format &amp;Detail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to copy current screen to clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>BMP image(*.bmp)|*.BMP|JPEG image(*.jpg *.jpeg)|*.JPG *.JPEG|PNG image(*.png)|*.PNG|GIF image(*.gif)|*.GIF||</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write the image file %1.
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its name must end with .bmp, .jpg, .jpeg, .png or .gif.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The picture could not be encoded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write the animation file %1.
%2
The recorded frames are kept: choose End Animation Record to try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create the quick capture folder %1.
%2
Choose another folder in Tools &gt; Preferences.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save the settings to %1.
%2
The settings changed in this run are lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 fps  %2 kB/s  compressed %3:1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 frames recorded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port %1 is taken by another program; trying again every 5 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t listen on port %1 (error %2); trying again every 5 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vistrel - %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GIF image(*.gif)|*.GIF||</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid file name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start animation generator...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert snapshot %1 to 8 bit color depth.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Composing multi-frame animation GIF...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert complete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Animation Generator Summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vistrel animation generator information:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File name:%1<byte value="xd"/>
File Size:%2 bytes<byte value="xd"/>
Compress ratio:%3 % <byte value="xd"/>
Total frame count:%4
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Option</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Animation GIF generation Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Delay on each frame(0.01s):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frame rate: 1 fps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frame rate :%1 FPS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Preview:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Animation Workshop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image File List:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Button3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Button4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Generate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Preference</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pictures(*.bmp *.jpg *.jpeg *.png *.gif)|*.BMP *.JPG *.JPEG *.PNG *.GIF|BMP image(*.bmp)|*.BMP|JPEG image(*.jpg *.jpeg)|*.JPG *.JPEG|PNG image(*.png)|*.PNG|GIF image(*.gif)|*.GIF||</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These files are not in the list:
%1
The animation is made of the pictures the list shows.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its picture is %1 x %2 pixels, the list&apos;s are %3 x %4.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its name has no extension.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is not a BMP, JPEG, PNG or GIF picture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make exist screenshots to an animation GIF.
Make exist screenshots to an animation GIF.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter an integer between %1 and %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept agents from &amp;other computers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An agent on another computer asks to show its screen here: %1. Only accept a device you know.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another agent on this computer (%1) asks to take over this session. Only accept it if you started it yourself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refuse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always accept this device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to the device, installing and starting Vistrel there (Disconnect ends it)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device is not taking input: clicks and keys are dropped until it catches up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale the mobile screen to the window, keeping its aspect ratio.
Fit to Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw a picture fitted to the window smoothed instead of crisp.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send every key to the device, accelerators and Alt combinations included (Right Ctrl turns it on and off).
Keyboard Capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List the keys of the viewer and how they reach the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+C on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+D on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+Z on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+Del on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F1 on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F2 on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F3 on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F4 on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F5 on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Ctrl+Alt+F6 on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type Alt+Tab on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press and release the Super (Windows) key on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fit to Wi&amp;ndow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;mooth Scaling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keyboard Capture	Right Ctrl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keyboard Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+&amp;C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+&amp;D</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+&amp;Z</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+De&amp;l</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+F&amp;6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+&amp;Tab</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Super</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sen&amp;d Keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keys to device (%1 releases)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 captures keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyboard Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What it does</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send Files...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy files to a folder on the device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sending %1 (%2 of %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2, %3/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not sent: its name would leave the folder on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not sent: it cannot be read here (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not sent. The device says: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not sent: the device cannot be reached over SSH (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is named %2 on the device: the folder already holds a file of that name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The files cannot be sent: no worker thread can be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send &amp;files to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder on the device that dropped files and File &gt; Send Files... copy into (~ is the device user&apos;s home)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record the device&apos;s screen as it arrives into a WebM or MP4 video.
Start Video Recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End the video recording and close its file.
Stop Video Recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start &amp;Video Recording	Ctrl+Shift+R</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Video &amp;Recording	Ctrl+Shift+R</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WebM video (VP9)(*.webm)|*.webm|MP4 video (H.264)(*.mp4)|*.mp4||</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>REC %1:%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The video recording could not start in %1.
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its name must end with .webm or .mp4.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk is full: the video recording ended.
%1 holds the %2 frames recorded until then and plays; %3 frames were dropped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The video recording ended: %4.
%1 holds the %2 frames recorded until then; %3 frames were dropped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %1: %2 frames, %3 dropped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The video %1 is saved with %2 frames. The encoder could not keep up: %3 frames were dropped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No picture arrived while recording: no video was saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The video encoder is not available (FFmpeg&apos;s libvpx or x264).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file cannot be created there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file cannot be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the encoder failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not enough memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk has no room for the video.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No device takes the files. Start the emulated handheld (vistrel-handheld) or choose a device over SSH under Tools &gt; Device Link.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device %1 has not been seen before.
Its host key fingerprint is:

%2

Compare it with the fingerprint of the host key of the device&apos;s own SSH server, read on the device itself.
Trust this device?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device %1 has not been seen before.
Its host key fingerprint is:

%2

Compare it with the fingerprint of the %3 host key of the device&apos;s own SSH server, read on the device itself.
Trust this device?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The host key of %1 was not accepted. Nothing was done on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device %1 is a %2 computer, but this viewer carries the agent only for %3. Nothing was installed on the device. (A build of Vistrel for %2 is needed: see the README on builds for other architectures.)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device %1 lacks shared libraries that the agent needs: %2. Nothing was installed on the device. Install them there (for instance with the device&apos;s package manager) and connect again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The link to the device %1 was lost, and with it the agent&apos;s connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect To Device again once the device can be reached.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The host key of %1 has changed since it was trusted. The link is refused: another machine may be answering in the device&apos;s place. If the device was reinstalled, remove its line from %2 and connect again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device %1 refused the key. The link signs in with a key or the key agent only: add your public key to ~/.ssh/authorized_keys on the device, or choose the key under Tools &gt; Device Link.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device %1 cannot be reached. Check that it is on, on the network, and runs an SSH server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port 15532 is already in use on the device %1, so the agent&apos;s connection cannot be carried back. End the program that uses it on the device and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The ssh program is not installed on this computer (package openssh-client).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device %1 was reached, but its Vistrel folder or installer cannot be made there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device link settings are incomplete: choose a host under Tools &gt; Device Link.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The link to the device %1 failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing was done on the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(none found)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not checked (no agent for this architecture)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>all there</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MISSING %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not checked (the device could not list them)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not checked (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device link (librapi.so) is not available on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emulated handheld: running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none for this architecture (this viewer carries the agent for %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reachable: yes
Host key: trusted
Key accepted: yes
Architecture: %1
Display: %2
Port 15532 on the device: free (forwarded to this computer)
Agent: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Agent&apos;s libraries: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reachable: yes
Host key: not trusted yet (%1); Connect To Device asks you to accept it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fingerprint unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reachable: yes
Host key: CHANGED since it was trusted - refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reachable: yes
Host key: trusted
Key accepted: no</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reachable: yes
Key accepted: yes
Port 15532 on the device: in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reachable: no</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emulated handheld: not running (start vistrel-handheld).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share the c&amp;lipboard with the device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The link failed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
