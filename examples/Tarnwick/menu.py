# Runs when Nuke's interface is ready: a menu whose labels follow the table.
import nuke

from strings import translate

menu = nuke.menu("Nuke").addMenu(translate("Tarnwick"))
menu.addCommand(translate("Show language"), lambda: nuke.message(translate("Chinese")))
