"""The plugin's settings in the prefix's registry, through Wine's reg."""
import os
import re

from harness.wine import wine


def _settings_key_path():
    """The key's path as the plugin spells it, in src/settings/settings.h."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "..", "..", "..", "src", "settings", "settings.h")
    with open(header) as f:
        m = re.search(r'SettingsKeyPath = "((?:[^"\\]|\\.)*)"', f.read())
    return m.group(1).replace("\\\\", "\\")


SETTINGS_KEY = "HKCU\\" + _settings_key_path()


def settings_value(name):
    """The REG_SZ value name of the settings key as reg query shows it, or None."""
    r = wine(["reg", "query", SETTINGS_KEY, "/v", name])
    if r.returncode != 0:
        return None
    # Blanks only: an empty value must not take the next line for its text.
    m = re.search(r"^[ \t]*%s[ \t]+REG_SZ[ \t]*(.*?)\r?$" % re.escape(name), r.stdout, re.M)
    return m.group(1) if m else None


def settings_dword(name):
    """The REG_DWORD value name of the settings key as reg query shows it, or None."""
    r = wine(["reg", "query", SETTINGS_KEY, "/v", name])
    m = re.search(r"^[ \t]*%s[ \t]+REG_DWORD[ \t]+0x([0-9a-fA-F]+)" % re.escape(name), r.stdout,
                  re.M) if r.returncode == 0 else None
    return int(m.group(1), 16) if m else None


def reset_settings():
    """Removes the plugin's settings key: the plugin starts with its built-in
    settings, as in a player run for the first time. True when it is gone."""
    wine(["reg", "delete", SETTINGS_KEY, "/f"])
    return not settings_key_exists()


def settings_key_exists():
    return wine(["reg", "query", SETTINGS_KEY]).returncode == 0


def keeping_setting(name, run):
    """run(report, tmp) such that the settings key and its REG_SZ value name
    are afterwards as they were: the next test of this prefix finds them so."""
    def kept(report, tmp):
        had_key = settings_key_exists()
        old = settings_value(name)
        try:
            run(report, tmp)
        finally:
            if not had_key:
                wine(["reg", "delete", SETTINGS_KEY, "/f"])
            elif old is None:
                wine(["reg", "delete", SETTINGS_KEY, "/v", name, "/f"])
            else:
                wine(["reg", "add", SETTINGS_KEY, "/v", name, "/t", "REG_SZ", "/d", old, "/f"])
    return kept
