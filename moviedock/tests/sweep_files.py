#!/usr/bin/env python3
"""Movies of every kind that ffmpeg's mov, mp4, ipod (M4A), 3gp, 3g2 and f4v muxers write, for
the conformance sweep of the movie reader.

  sweep_files.py DIR GROUP [--long]

makes the movies of one group under DIR (each once: its name holds a hash of its ffmpeg command
line) and prints one line per movie: name, path and what the test holds it to, separated by
tabs. A movie that ffmpeg refuses to write is listed with the path "-". Without --long only the
fixed slice is made: every format and structure at least once.
"""
import fcntl
import hashlib
import os
import subprocess
import sys
import tempfile

FF = ["ffmpeg", "-v", "error", "-y", "-nostdin"]


def sine(seconds, rate=44100, channels=2):
    layout = {1: "mono", 2: "stereo", 6: "5.1", 8: "7.1"}[channels]
    return ["-f", "lavfi", "-i",
            f"sine=frequency=440:sample_rate={rate}:duration={seconds},aformat=channel_layouts={layout}"]


def noise(seconds, rate=44100, channels=2):
    # Every channel different, so that a swapped or lost channel shows.
    exprs = "|".join(f"0.4*sin({220 * (c + 1)}*2*PI*t)+0.05*random({c})" for c in range(channels))
    layout = {1: "mono", 2: "stereo", 6: "5.1", 8: "7.1"}[channels]
    return ["-f", "lavfi", "-i",
            f"aevalsrc={exprs}:s={rate}:d={seconds}:channel_layout={layout}"]


def picture(seconds, size="64x48", rate=10):
    return ["-f", "lavfi", "-i", f"testsrc2=size={size}:rate={rate}:duration={seconds}"]


class Recipe:
    def __init__(self, name, ext, args, check, slice_=False, prepare=None):
        self.name, self.ext, self.args, self.check, self.slice, self.prepare = name, ext, args, check, slice_, prepare


def pcm_recipes():
    out = []
    codecs = ["u8", "s8", "s16le", "s16be", "s24le", "s24be", "s32le", "s32be", "f32le", "f32be", "f64le", "f64be"]
    rates = [8000, 11025, 22050, 44100, 48000, 96000, 192000]
    for codec in codecs:
        for rate in rates:
            for ch in (1, 2, 6, 8):
                # The slice: every sample format at 22050 Hz stereo, the high rates and wide
                # layouts on two formats, and big-endian 32-bit samples in the wide 'lpcm' entry.
                inslice = (rate == 22050 and ch == 2) or (codec in ("s16le", "s24be") and (rate, ch) in (
                    (96000, 6), (96000, 1), (192000, 8), (8000, 1))) or (codec in ("s8", "u8") and (rate, ch) == (44100, 1)) or (
                    codec in ("s8", "u8", "s24le") and (rate, ch) == (48000, 6)) or (codec == "s32be" and (rate, ch) == (96000, 2))
                # Floating point ('fl32', 'fl64', float 'lpcm') has no sample entry the reader
                # takes, nor have 32-bit integers in 'in32'; above 65535 Hz ffmpeg writes them in
                # the wide 'lpcm' entry, which the reader takes.
                taken = not (codec.startswith("f") or (codec.startswith("s32") and rate <= 65535))
                out.append(Recipe(f"pcm_{codec}_{rate}_{ch}ch", "mov", noise(0.25 if rate < 96000 else 0.1, rate, ch) + ["-c:a", f"pcm_{codec}"],
                                  "sound-exact" if taken else "no-track", inslice))
    return out


def codec_recipes():
    r = []
    add = lambda *a, **k: r.append(Recipe(*a, **k))
    # Sound through the family's decoder.
    for ext in ("mov",):
        add("alaw_mov", ext, noise(0.5, 8000, 1) + ["-c:a", "pcm_alaw"], "sound-exact", True)
        add("ulaw_mov", ext, noise(0.5, 8000, 1) + ["-c:a", "pcm_mulaw"], "sound-exact", True)
        add("alaw_stereo_mov", ext, noise(0.5, 44100, 2) + ["-c:a", "pcm_alaw"], "sound-exact")
        add("ima4_mono_mov", ext, noise(0.5, 22050, 1) + ["-c:a", "adpcm_ima_qt"], "sound-exact", True)
        add("ima4_stereo_mov", ext, noise(0.5, 44100, 2) + ["-c:a", "adpcm_ima_qt"], "sound-exact")
    for ext, inslice in (("mov", True), ("m4a", True), ("mp4", False)):
        add(f"alac_s16_{ext}", ext, noise(0.3, 44100, 2) + ["-c:a", "alac"], "sound-exact", inslice and ext == "m4a")
    add("alac_s24_m4a", "m4a", noise(0.5, 96000, 2) + ["-c:a", "alac", "-sample_fmt", "s32p"], "sound-exact", True)
    add("alac_s24_44100_m4a", "m4a", noise(0.5, 44100, 2) + ["-c:a", "alac", "-sample_fmt", "s32p"], "sound-exact")
    add("alac_s16_96000_m4a", "m4a", noise(0.5, 96000, 2) + ["-c:a", "alac"], "sound-exact")
    add("alac_6ch_m4a", "m4a", noise(0.5, 48000, 6) + ["-c:a", "alac"], "sound-exact")
    for ext, inslice in (("mp4", True), ("mov", False), ("m4a", False)):
        add(f"mp3_{ext}", ext, sine(1, 44100, 2) + ["-c:a", "libmp3lame", "-b:a", "128k"], "sound-close", inslice)
    for ext, inslice in (("m4a", True), ("mp4", False), ("mov", True), ("3gp", False), ("3g2", False), ("f4v", False)):
        rate = 8000 if ext in ("3gp", "3g2") else 44100
        ch = 1 if ext in ("3gp", "3g2") else 2
        add(f"aac_{ext}", ext, sine(1, rate, ch) + ["-c:a", "aac", "-b:a", "96k"], "sound-close", ext == "m4a")
    for rate, ch in ((48000, 6), (22050, 1), (96000, 2), (8000, 1), (11025, 2)):
        add(f"aac_{rate}_{ch}ch_m4a", "m4a", sine(1, rate, ch) + ["-c:a", "aac"], "sound-close", (rate, ch) == (48000, 6))
    for ext, inslice in (("mp4", True), ("mov", False)):
        add(f"ac3_{ext}", ext, sine(1, 48000, 2) + ["-c:a", "ac3"], "no-track", inslice)
    add("ac3_6ch_mp4", "mp4", sine(1, 48000, 6) + ["-c:a", "ac3"], "no-track")
    add("opus_mp4", "mp4", sine(1, 48000, 2) + ["-c:a", "libopus", "-strict", "-2"], "no-track", True)
    add("flac_mp4", "mp4", noise(0.5, 44100, 2) + ["-c:a", "flac", "-strict", "-2"], "no-track", True)
    add("flac_s24_mp4", "mp4", noise(0.5, 96000, 2) + ["-c:a", "flac", "-sample_fmt", "s32", "-strict", "-2"],
        "no-track")
    # Pictures, packet by packet.
    v = lambda size="64x48", rate=10, secs=1: picture(secs, size, rate)
    for ext, inslice in (("mp4", True), ("mov", False), ("f4v", True), ("3gp", False), ("m4a", False)):
        add(f"h264_{ext}", ext, v("96x64") + ["-c:v", "libx264", "-preset", "veryfast", "-bf", "2"], "video", inslice)
    add("h264_bframes3_mp4", "mp4", v("96x64", 25, 2) + ["-c:v", "libx264", "-preset", "veryfast", "-bf", "3",
                                                         "-b_strategy", "0", "-g", "25"], "video", True)
    # Several key frames (for the seeks into a track split into two descriptions).
    add("h264_keys_mp4", "mp4", v("96x64", 10, 4) + ["-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "10",
                                                     "-keyint_min", "10", "-sc_threshold", "0"], "video", True)
    add("mpeg4_keys_mov", "mov", v("96x64", 10, 4) + ["-c:v", "mpeg4", "-bf", "1", "-g", "8", "-flags", "+cgop",
                                                      "-sc_threshold", "1000000000", "-q:v", "5"], "video")
    add("h264_odd_444_mov", "mov", v("33x17") + ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv444p"],
        "video", True)
    add("hevc_mp4", "mp4", v("96x64") + ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
                                        "-tag:v", "hvc1"], "no-track-video", True)
    add("hevc_hev1_mov", "mov", v("96x64") + ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                             "log-level=error"], "no-track-video")
    for ext, inslice in (("mp4", True), ("mov", False), ("3g2", True)):
        add(f"mpeg4_{ext}", ext, v("176x144") + ["-c:v", "mpeg4", "-bf", "2", "-q:v", "5"], "video", inslice)
    add("mpeg4_odd_mp4", "mp4", v("65x49") + ["-c:v", "mpeg4", "-q:v", "5"], "video")
    for ext, inslice in (("mov", True), ("mp4", True)):
        add(f"mpeg2_{ext}", ext, v(rate=25) + ["-c:v", "mpeg2video", "-bf", "2", "-q:v", "5"], "video", inslice)
        add(f"mpeg1_{ext}", ext, v(rate=25) + ["-c:v", "mpeg1video", "-bf", "2", "-q:v", "5"], "video", inslice)
    add("mjpeg_mov", "mov", v() + ["-c:v", "mjpeg", "-q:v", "5"], "video", True)
    add("mjpeg_odd_mov", "mov", v("31x23") + ["-c:v", "mjpeg", "-pix_fmt", "yuvj444p", "-q:v", "5"], "video")
    add("h263_3gp", "3gp", v("176x144") + ["-c:v", "h263"], "video", True)
    add("h263_mov", "mov", v("128x96") + ["-c:v", "h263"], "video")
    add("raw_rgb24_mov", "mov", v() + ["-c:v", "rawvideo", "-pix_fmt", "rgb24"], "video", True)
    add("raw_uyvy_mov", "mov", v() + ["-c:v", "rawvideo", "-pix_fmt", "uyvy422"], "video", True)
    add("raw_odd_rgb24_mov", "mov", v("31x23") + ["-c:v", "rawvideo", "-pix_fmt", "rgb24"], "video")
    add("png_mov", "mov", v() + ["-c:v", "png"], "no-track-video", True)
    add("png_odd_mov", "mov", v("33x17") + ["-c:v", "png"], "no-track-video")
    add("prores_mov", "mov", v() + ["-c:v", "prores_ks", "-profile:v", "2"], "video", True)
    # Mono compressed sound: its channel count as ffprobe's (an MP4 entry always says two).
    add("mp3_mono_mp4", "mp4", sine(1, 44100, 1) + ["-c:a", "libmp3lame", "-b:a", "64k"], "sound-close", True)
    add("mp3_mono_mov", "mov", sine(1, 44100, 1) + ["-c:a", "libmp3lame", "-b:a", "64k"], "sound-close")
    add("mp2_mono_mp4", "mp4", sine(1, 48000, 1) + ["-c:a", "mp2", "-b:a", "96k"], "sound-close", True)
    add("mp2_stereo_mp4", "mp4", sine(1, 48000, 2) + ["-c:a", "mp2", "-b:a", "192k"], "sound-close")
    for ext, inslice in (("mp4", True), ("mov", False), ("m4a", False)):
        add(f"aac_mono_{ext}", ext, sine(1, 44100, 1) + ["-c:a", "aac", "-b:a", "64k"], "sound-close", inslice)
    add("alac_mono_m4a", "m4a", noise(0.5, 44100, 1) + ["-c:a", "alac"], "sound-exact", True)
    add("alac_mono_mov", "mov", noise(0.5, 44100, 1) + ["-c:a", "alac"], "sound-exact")
    return r


def pixel_recipes():
    """Pictures compared pixel by pixel with ffmpeg's decode: every pixel format the mov muxer
    stores raw, and the palettised and low-depth codecs ffmpeg encodes into mov. Entries the
    reader does not take are listed as such ("no-track-video")."""
    r = []
    add = lambda *a, **k: r.append(Recipe(*a, **k))
    v = picture(1, "64x48", 5)
    # 'raw ' at each depth ffmpeg writes: 24, 32, 16 (5-5-5), 8 with its colour table, 40 (grey).
    for pf, inslice in (("rgb24", False), ("argb", True), ("rgb555be", True), ("pal8", True), ("gray", True)):
        add(f"raw_{pf}_pixels_mov", "mov", v + ["-c:v", "rawvideo", "-pix_fmt", pf], "pixels", inslice)
    # 4:2:2 entries.
    add("raw_2vuy_pixels_mov", "mov", v + ["-c:v", "rawvideo", "-pix_fmt", "uyvy422"], "pixels", True)
    add("raw_yuv2_pixels_mov", "mov", v + ["-c:v", "rawvideo", "-pix_fmt", "yuyv422", "-tag:v", "yuv2"], "pixels", True)
    # Entry types the reader has no format for.
    for pf, tag, inslice in (("bgra", "BGRA", True), ("rgb565be", "B565", False), ("rgb555le", "L555", False),
                             ("yuyv422", "yuvs", False)):
        add(f"raw_{tag}_pixels_mov", "mov", v + ["-c:v", "rawvideo", "-pix_fmt", pf], "no-track-video", inslice)
    # Codecs of other depths than 24: QuickTime RLE at 32, 24, 16 bits and grey, SMC and RPZA.
    for pf, inslice in (("argb", True), ("rgb24", False), ("rgb555be", True), ("gray", True)):
        add(f"qtrle_{pf}_pixels_mov", "mov", v + ["-c:v", "qtrle", "-pix_fmt", pf], "pixels", inslice)
    add("smc_pixels_mov", "mov", v + ["-c:v", "smc"], "pixels", True)
    add("rpza_pixels_mov", "mov", v + ["-c:v", "rpza"], "pixels")
    add("png_pal8_pixels_mov", "mov", v + ["-c:v", "png", "-pix_fmt", "pal8"], "no-track-video")
    return r


def write_chapters(path, ends):
    with open(path, "w") as f:
        f.write(";FFMETADATA1\ntitle=Sweep\n")
        start = 0
        for i, end in enumerate(ends):
            f.write(f"[CHAPTER]\nTIMEBASE=1/1000\nSTART={start}\nEND={end}\ntitle=Part {i + 1}\n")
            start = end


def structure_recipes(d):
    r = []
    add = lambda *a, **k: r.append(Recipe(*a, **k))
    av = picture(2, "96x64", 25) + sine(2, 44100, 2) + ["-map", "0:v", "-map", "1:a", "-c:v", "libx264",
                                                        "-preset", "veryfast", "-bf", "2", "-g", "12"]
    pcm_av = picture(2, "96x64", 25) + noise(2, 22050, 2) + ["-map", "0:v", "-map", "1:a", "-c:v", "mpeg4",
                                                              "-c:a", "pcm_s16le"]
    add("plain_aac_mp4", "mp4", av + ["-c:a", "aac"], "av-close", True)
    add("faststart_mp4", "mp4", av + ["-c:a", "aac", "-movflags", "+faststart"], "av-close", True)
    for flags, inslice in (("frag_keyframe", True), ("frag_keyframe+empty_moov", True),
                           ("frag_keyframe+empty_moov+default_base_moof", True), ("empty_moov+frag_keyframe+faststart", False)):
        add("frag_" + flags.replace("+", "_") + "_mp4", "mp4", av + ["-c:a", "aac", "-movflags", flags], "av-close", inslice)
    add("frag_pcm_mov", "mov", pcm_av + ["-movflags", "frag_keyframe+empty_moov"], "av-exact", True)
    # Edit lists: sound starting late (an empty edit), picture starting late, a cut start.
    add("edit_sound_late_mov", "mov", picture(2, "96x64", 25) + ["-itsoffset", "0.5"] + noise(1.5, 22050, 2) +
        ["-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "pcm_s16le"], "av-exact", True)
    add("edit_picture_late_mp4", "mp4", ["-itsoffset", "0.4"] + picture(2, "96x64", 25) + noise(2, 22050, 2) +
        ["-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac"], "av-close", True)
    add("edit_aac_priming_m4a", "m4a", sine(1.3, 48000, 2) + ["-c:a", "aac"], "sound-close", True)
    add("no_editlist_mp4", "mp4", av + ["-c:a", "aac", "-use_editlist", "0"], "av-close")
    # Many tracks: three sound tracks and two pictures.
    add("many_tracks_mov", "mov", picture(1, "64x48", 10) + picture(2, "96x64", 25) + noise(1, 22050, 1) +
        noise(1.5, 44100, 2) + sine(1, 8000, 1) +
        ["-map", "0:v", "-map", "1:v", "-map", "2:a", "-map", "3:a", "-map", "4:a", "-c:v", "mpeg4",
         "-c:a:0", "pcm_s16be", "-c:a:1", "pcm_s24le", "-c:a:2", "pcm_alaw"], "tracks", True)
    # 64-bit chunk offsets ('co64') and a 64-bit 'mdat' size are written only past 4 GiB: not made.
    # Chapters over rate and length pairs, each ending at the track's end.
    pairs = ((44100, 2000), (48000, 2000), (22050, 1500), (44100, 3000), (32000, 2500), (8000, 1000),
             (96000, 1234), (11025, 2000))
    for rate, ms in pairs:
        meta = os.path.join(d, f"chapters_{ms}.txt")
        ends = [ms // 2, ms]

        def prep(meta=meta, ends=ends):
            write_chapters(meta, ends)
        add(f"chapters_aac_{rate}_{ms}_m4a", "m4a", sine(ms / 1000, rate, 2) + ["-i", meta, "-map", "0:a",
            "-map_metadata", "1", "-map_chapters", "1", "-c:a", "aac"], "chapters", (rate, ms) in ((44100, 2000), (48000, 2000)),
            prep)
    meta = os.path.join(d, "chapters_2000.txt")
    add("chapters_video_mov", "mov", picture(2, "64x48", 25) + ["-i", meta, "-map", "0:v", "-map_chapters", "1",
        "-c:v", "mpeg4"], "chapters", True, lambda: write_chapters(meta, [1000, 2000]))
    # Every tag ffmpeg writes, and covers in each picture format.
    tags = ["title=Sweep Title", "artist=An Artist", "album=An Album", "comment=A comment", "genre=Genre",
            "date=2011-04-05", "track=7/9", "composer=Composer", "copyright=Copyright", "encoder=Encoder",
            "album_artist=Album Artist", "grouping=Group", "lyrics=Lyrics", "description=Desc",
            "synopsis=Synopsis", "show=Show", "episode_id=E1", "network=Net", "disc=1/2", "compilation=1",
            "gapless_playback=1"]
    targs = []
    for t in tags:
        targs += ["-metadata", t]
    add("tags_m4a", "m4a", sine(1, 44100, 2) + ["-c:a", "aac"] + targs, "tags", True)
    add("tags_mov", "mov", picture(1) + ["-c:v", "mpeg4"] + targs, "tags-udta", True)
    for fmt, codec, inslice in (("png", "png", True), ("jpg", "mjpeg", True), ("bmp", "bmp", True)):
        cover = os.path.join(d, f"cover.{fmt}")

        def prep(cover=cover, codec=codec):
            if not os.path.exists(cover):
                subprocess.run(FF + ["-f", "lavfi", "-i", "testsrc=size=32x24:duration=1", "-frames:v", "1",
                                     "-c:v", codec, "-f", "image2", cover], check=True)
        add(f"cover_{fmt}_m4a", "m4a", sine(1, 44100, 2) + ["-i", cover, "-map", "0:a", "-map", "1:v", "-c:a", "aac",
            "-c:v", "copy", "-disposition:v", "attached_pic", "-metadata", "title=Covered"], "cover", inslice, prep)
    return r


def groups(d):
    return {"pcm": pcm_recipes(), "codecs": codec_recipes(), "structure": structure_recipes(d),
            "pixels": pixel_recipes()}


def key_of(recipe):
    return hashlib.sha1("\0".join(recipe.args + [recipe.ext]).encode()).hexdigest()[:12]


def split_args(args):
    """The input part of a recipe's command line (up to its last input file) and the rest."""
    last = max(i for i, a in enumerate(args) if a == "-i")
    return args[:last + 2], args[last + 2:]


def inputs_of(part):
    """The inputs of an input part, each with the options before it."""
    out, current = [], []
    for i, a in enumerate(part):
        current.append(a)
        if i > 0 and part[i - 1] == "-i":
            out.append(current)
            current = []
    return out


MAP_OPTIONS = ("-map", "-map_metadata", "-map_chapters")


def combined_command(jobs):
    """One ffmpeg command line making every job (recipe, temporary path): each distinct input
    once, each output with its input numbers moved to the inputs' place in the whole list."""
    inputs, index, outputs = [], {}, []
    for recipe, tmp in jobs:
        ins, outs = split_args(recipe.args)
        numbers = []
        for one in inputs_of(ins):
            key = tuple(one)
            if key not in index:
                index[key] = len(index)
                inputs.extend(one)
            numbers.append(index[key])
        moved, mapped, chapters, metadata = [], False, False, False
        for i, a in enumerate(outs):
            if i > 0 and outs[i - 1] in MAP_OPTIONS and a[:1].isdigit():
                n = int(a.split(":")[0])
                a = str(numbers[n]) + a[len(str(n)):]
            mapped |= a == "-map"
            chapters |= a == "-map_chapters"
            metadata |= a == "-map_metadata"
            moved.append(a)
        # Alone, an input-less mapping takes the recipe's own inputs, chapters come from the
        # first input that has them and tags from the first input: say so for each output.
        if not mapped:
            for n in numbers:
                moved = ["-map", str(n)] + moved
        if not chapters:
            moved += ["-map_chapters", "-1"]
        if not metadata:
            moved += ["-map_metadata", str(numbers[0])]
        outputs += moved + ["-f", FORMATS[recipe.ext], tmp]
    return FF + inputs + outputs


FORMATS = {"m4a": "ipod", "3g2": "3g2", "3gp": "3gp", "f4v": "f4v", "mp4": "mp4", "mov": "mov"}


def make_all(d, recipes):
    """Makes the missing movies of `recipes`, all in one ffmpeg run (starting ffmpeg costs more
    than writing these small movies); when that run fails, each alone, so that a movie ffmpeg
    refuses is known as refused. Returns each recipe's path, or "-" when refused. A lock on the
    folder keeps concurrent test processes from making the same movies twice; each movie is
    written under a temporary name and renamed into place."""
    paths = {}
    with open(os.path.join(d, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        jobs = []
        for recipe in recipes:
            path = os.path.join(d, f"{recipe.name}-{key_of(recipe)}.{recipe.ext}")
            paths[recipe.name] = path
            if os.path.exists(path):
                continue
            if os.path.exists(path + ".refused"):
                paths[recipe.name] = "-"
                continue
            if recipe.prepare:
                recipe.prepare()
            fd, tmp = tempfile.mkstemp(dir=d, suffix="." + recipe.ext)
            os.close(fd)
            jobs.append((recipe, tmp, path))
        # ffmpeg opens a file for each input and output: a few dozen movies a run.
        for at in range(0, len(jobs), 24):
            chunk = jobs[at:at + 24]
            done = subprocess.run(combined_command([(r, t) for r, t, _ in chunk]), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
            for recipe, tmp, path in chunk:
                if done.returncode != 0:
                    one = subprocess.run(FF + recipe.args + ["-f", FORMATS[recipe.ext], tmp], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE)
                    if one.returncode != 0:
                        os.unlink(tmp)
                        with open(path + ".refused", "w") as f:
                            f.write(one.stderr.decode(errors="replace"))
                        paths[recipe.name] = "-"
                        continue
                os.replace(tmp, path)
    return paths


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    d, group = sys.argv[1], sys.argv[2]
    full = "--long" in sys.argv[3:]
    os.makedirs(d, exist_ok=True)
    chosen = [r for r in groups(d)[group] if full or r.slice]
    paths = make_all(d, chosen)
    for recipe in chosen:
        print(f"{recipe.name}\t{paths[recipe.name]}\t{recipe.check}", flush=True)


if __name__ == "__main__":
    main()
