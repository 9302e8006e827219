// Answers one question over the session bus: which window has the focus (its application id
// and title). GNOME Shell keeps window titles from other programs on Wayland; this is the only
// fact it hands out, and only when asked.
import Gio from 'gi://Gio';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const OBJECT_PATH = '/com/vestrahold/tracker/ActiveWindow';
const INTERFACE = `
<node>
  <interface name="com.vestrahold.tracker.ActiveWindow">
    <method name="Get">
      <arg type="b" direction="out" name="has_window"/>
      <arg type="s" direction="out" name="app_id"/>
      <arg type="s" direction="out" name="title"/>
    </method>
  </interface>
</node>`;

export default class ActiveWindowExtension extends Extension {
  enable() {
    this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
    this._object.export(Gio.DBus.session, OBJECT_PATH);
  }

  disable() {
    this._object?.unexport();
    this._object = null;
  }

  Get() {
    const window = global.display.focus_window;
    if (!window) return [false, '', ''];
    return [true, window.get_wm_class() ?? '', window.get_title() ?? ''];
  }
}
