// Answers one question over the session bus: which window has the focus (its application id
// and title). GNOME Shell keeps window titles from other programs on Wayland; this is the only
// fact it hands out, and only when asked. (The form for GNOME Shell 40 to 44, before modules.)
const {Gio} = imports.gi;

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

class ActiveWindowExtension {
  enable() {
    this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
    this._object.export(Gio.DBus.session, OBJECT_PATH);
  }

  disable() {
    if (this._object) this._object.unexport();
    this._object = null;
  }

  Get() {
    const window = global.display.focus_window;
    if (!window) return [false, '', ''];
    return [true, window.get_wm_class() || '', window.get_title() || ''];
  }
}

function init() {
  return new ActiveWindowExtension();
}
