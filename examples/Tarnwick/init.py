# Runs when Nuke starts, before any window exists: register the icon folder.
import os

import nuke

nuke.pluginAddPath(os.path.join(os.path.dirname(__file__), "icons"))
