/* The emulated device's own check of its kernel interfaces, built static
 * for the device's architecture with Debian's cross compiler (C and the
 * kernel's headers only, nothing of the project):
 *
 *   vistrel-device-probe fb       prints "fb <xres>,<yres> <bits per pixel>
 *                                 <line length>" as the framebuffer's ioctls
 *                                 give them
 *   vistrel-device-probe input DIR
 *                                 makes a uinput device "Vistrel probe input"
 *                                 (left button, absolute axes, key A), prints
 *                                 "input <eventN>", waits until DIR/go exists,
 *                                 then moves to (100, 200), clicks and types A;
 *                                 waits until DIR/end exists (at most 60 s)
 *
 * Exit status 0, or 1 with the failed step on stderr.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/uinput.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int Fail(const char* what) {
    perror(what);
    return 1;
}

static void Pause(long milliseconds) {
    struct timespec t = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Polls for path every 50 ms, at most 60 s. */
static int WaitForFile(const char* folder, const char* name) {
    char path[512];
    struct stat info;
    snprintf(path, sizeof path, "%s/%s", folder, name);
    for (int i = 0; i < 1200; ++i) {
        if (stat(path, &info) == 0) {
            return 1;
        }
        Pause(50);
    }
    return 0;
}

static int Emit(int fd, int type, int code, int value) {
    struct input_event e;
    memset(&e, 0, sizeof e);
    e.type = (unsigned short)type;
    e.code = (unsigned short)code;
    e.value = value;
    return write(fd, &e, sizeof e) == (ssize_t)sizeof e;
}

static int Framebuffer(void) {
    struct fb_var_screeninfo var;
    struct fb_fix_screeninfo fix;
    int fd = open("/dev/fb0", O_RDONLY);
    if (fd < 0) {
        return Fail("open /dev/fb0");
    }
    if (ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0) {
        return Fail("framebuffer ioctl");
    }
    printf("fb %u,%u %u %u\n", var.xres, var.yres, var.bits_per_pixel, fix.line_length);
    return 0;
}

static int Input(const char* folder) {
    struct uinput_setup setup;
    struct uinput_abs_setup axis;
    char name[64] = "";
    char sys[128];
    int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
        return Fail("open /dev/uinput");
    }
    if (ioctl(fd, UI_SET_EVBIT, EV_KEY) != 0 || ioctl(fd, UI_SET_EVBIT, EV_ABS) != 0 ||
        ioctl(fd, UI_SET_KEYBIT, BTN_LEFT) != 0 || ioctl(fd, UI_SET_KEYBIT, KEY_A) != 0) {
        return Fail("uinput capabilities");
    }
    for (int code = ABS_X; code <= ABS_Y; ++code) {
        memset(&axis, 0, sizeof axis);
        axis.code = (unsigned short)code;
        axis.absinfo.maximum = 1023;
        if (ioctl(fd, UI_SET_ABSBIT, code) != 0 || ioctl(fd, UI_ABS_SETUP, &axis) != 0) {
            return Fail("uinput axis");
        }
    }
    memset(&setup, 0, sizeof setup);
    setup.id.bustype = BUS_VIRTUAL;
    strcpy(setup.name, "Vistrel probe input");
    if (ioctl(fd, UI_DEV_SETUP, &setup) != 0 || ioctl(fd, UI_DEV_CREATE) != 0) {
        return Fail("uinput create");
    }
    if (ioctl(fd, UI_GET_SYSNAME(sizeof name), name) < 0) {
        return Fail("uinput sysname");
    }
    /* The event node is a child of /sys/devices/virtual/input/<name>. */
    snprintf(sys, sizeof sys, "/sys/devices/virtual/input/%s", name);
    DIR* dir = opendir(sys);
    if (dir == NULL) {
        return Fail(sys);
    }
    const struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (strncmp(entry->d_name, "event", 5) == 0) {
            printf("input %s\n", entry->d_name);
        }
    }
    closedir(dir);
    fflush(stdout);
    if (!WaitForFile(folder, "go")) {
        fprintf(stderr, "no %s/go\n", folder);
        return 1;
    }
    if (!Emit(fd, EV_ABS, ABS_X, 100) || !Emit(fd, EV_ABS, ABS_Y, 200) ||
        !Emit(fd, EV_SYN, SYN_REPORT, 0) || !Emit(fd, EV_KEY, BTN_LEFT, 1) ||
        !Emit(fd, EV_SYN, SYN_REPORT, 0) || !Emit(fd, EV_KEY, BTN_LEFT, 0) ||
        !Emit(fd, EV_SYN, SYN_REPORT, 0) || !Emit(fd, EV_KEY, KEY_A, 1) ||
        !Emit(fd, EV_SYN, SYN_REPORT, 0) || !Emit(fd, EV_KEY, KEY_A, 0) ||
        !Emit(fd, EV_SYN, SYN_REPORT, 0)) {
        return Fail("uinput write");
    }
    WaitForFile(folder, "end");
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "fb") == 0) {
        return Framebuffer();
    }
    if (argc == 3 && strcmp(argv[1], "input") == 0) {
        return Input(argv[2]);
    }
    fprintf(stderr, "usage: %s fb | input FOLDER\n", argv[0]);
    return 2;
}
