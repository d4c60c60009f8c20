"""Tarnwick sample plug-in: a small English/Chinese label table for Nuke menus."""

from .strings import translate

__all__ = ["translate"]
__version__ = "0.1.0"
