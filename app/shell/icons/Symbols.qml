pragma Singleton
import QtQuick

// The one table from the system symbol names that views use (as "folder.fill" or
// "arrow.down.circle") to glyphs of the Material Icons font of the Debian package
// fonts-material-design-icons-iconfont. Views draw symbols with KoviIcon; a name
// missing here is reported as a warning, which the view tests treat as a failure.
QtObject {
    id: symbols

    readonly property url fontSource:
        "file:///usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
    readonly property FontLoader loader: FontLoader { source: symbols.fontSource }
    readonly property string fontFamily: loader.status === FontLoader.Ready ? loader.font.family
                                                                            : "Material Icons"

    // Symbol name -> code point of the glyph; the comment is the icon's name in the font.
    readonly property var glyphs: ({
        "archivebox.fill": "\ue1a1", // inventory_2
        "arrow.clockwise": "\ue5d5", // refresh
        "arrow.clockwise.circle.fill": "\ue9d8", // replay_circle_filled
        "arrow.counterclockwise": "\ue042", // replay
        "arrow.down": "\ue5db", // arrow_downward
        "arrow.down.circle": "\uf181", // arrow_circle_down
        "arrow.down.circle.fill": "\uf000", // download_for_offline
        "arrow.down.doc": "\ue2c4", // file_download
        "arrow.down.to.line": "\uf090", // download
        "arrow.triangle.2.circlepath": "\ue627", // sync
        "arrow.up": "\ue5d8", // arrow_upward
        "arrow.up.arrow.down": "\ue8d5", // swap_vert
        "arrow.up.arrow.down.circle": "\ue8d6", // swap_vertical_circle
        "arrow.up.arrow.down.circle.fill": "\ue8d6", // swap_vertical_circle
        "arrow.up.circle": "\uf182", // arrow_circle_up
        "arrow.up.circle.fill": "\uf182", // arrow_circle_up
        "arrow.up.doc": "\ue9fc", // upload_file
        "arrow.up.forward.app": "\ue89e", // open_in_new
        "arrow.up.right": "\uf1e1", // north_east
        "arrow.up.to.line": "\uf09b", // upload
        "arrow.up.to.line.circle.fill": "\ue255", // publish
        "bird.fill": "\ue00b", // flutter_dash
        "bolt.horizontal.circle.fill": "\ue932", // offline_bolt
        "calendar": "\ue935", // calendar_today
        "camera": "\ue412", // photo_camera
        "camera.fill": "\ue412", // photo_camera
        "checkmark": "\ue5ca", // check
        "checkmark.circle": "\ue92d", // check_circle_outline
        "checkmark.circle.fill": "\ue86c", // check_circle
        "checkmark.seal.fill": "\uef76", // verified
        "checkmark.shield.fill": "\ue8e8", // verified_user
        "checkmark.square.fill": "\ue834", // check_box
        "chevron.down": "\ue5cf", // expand_more
        "chevron.left": "\ue5cb", // chevron_left
        "chevron.right": "\ue5cc", // chevron_right
        "circle": "\ue836", // radio_button_unchecked
        "clock": "\ue8b5", // schedule
        "clock.arrow.circlepath": "\ue889", // history
        "clock.badge.checkmark": "\ue858", // alarm_on
        "doc": "\ue24d", // insert_drive_file
        "doc.badge.ellipsis": "\uef64", // pending
        "doc.badge.plus": "\ue89c", // note_add
        "doc.fill": "\ue24d", // insert_drive_file
        "doc.on.doc": "\ue14d", // content_copy
        "doc.on.doc.fill": "\ue173", // file_copy
        "doc.text": "\ue873", // description
        "ellipsis": "\ue5d3", // more_horiz
        "equal.circle.fill": "\ue25d", // drag_handle
        "envelope": "\ue0e1", // mail_outline
        "exclamationmark.bubble": "\ue87f", // feedback
        "exclamationmark.circle.fill": "\ue000", // error
        "exclamationmark.triangle": "\uf083", // warning_amber
        "exclamationmark.triangle.fill": "\ue002", // warning
        "externaldrive.badge.plus": "\ue65c", // add_to_drive
        "externaldrive.fill": "\ue1db", // storage
        "externaldrive.fill.badge.icloud": "\ueb5a", // cloud_sync
        "film": "\ue02c", // movie
        "film.fill": "\ue02c", // movie
        "folder": "\ue2c8", // folder_open
        "folder.badge.plus": "\ue2cc", // create_new_folder
        "folder.badge.questionmark": "\ueb83", // folder_off
        "folder.fill": "\ue2c7", // folder
        "forward.end.circle": "\ue044", // skip_next
        "gearshape": "\ue8b8", // settings
        "gearshape.fill": "\ue8b8", // settings
        "globe": "\ue80b", // public
        "hand.raised": "\ue764", // back_hand
        "house.fill": "\ue88a", // home
        "icloud.and.arrow.up": "\ue2c3", // cloud_upload
        "info.circle": "\ue88f", // info_outline
        "info.circle.fill": "\ue88e", // info
        "internaldrive": "\ue161", // save
        "lightbulb.fill": "\ue0f0", // lightbulb
        "line.3.horizontal.decrease": "\ue152", // filter_list
        "line.3.horizontal.decrease.circle": "\ue152", // filter_list
        "line.3.horizontal.decrease.circle.fill": "\uef4f", // filter_alt
        "link": "\ue157", // link
        "link.badge.plus": "\ue178", // add_link
        "link.circle": "\ue157", // link
        "list.bullet": "\ue241", // format_list_bulleted
        "lock": "\ue897", // lock
        "magnifyingglass": "\ue8b6", // search
        "magnifyingglass.circle": "\uf02f", // manage_search
        "minus": "\ue15b", // remove
        "minus.circle": "\ue15d", // remove_circle_outline
        "minus.circle.fill": "\ue15c", // remove_circle
        "music.note": "\ue405", // music_note
        "music.note.tv.fill": "\ue063", // music_video
        "paperplane.fill": "\ue163", // send
        "pause.circle": "\ue036", // pause_circle_outline
        "pause.circle.fill": "\ue035", // pause_circle_filled
        "pause.fill": "\ue034", // pause
        "pencil": "\ue3c9", // edit
        "person.2": "\ue7fc", // people_outline
        "person.2.fill": "\ue7fb", // people
        "person.crop.circle": "\ue853", // account_circle
        "photo": "\ue410", // photo
        "photo.fill": "\ue3f4", // image
        "play.fill": "\ue037", // play_arrow
        "play.rectangle.fill": "\uf06a", // smart_display
        "play.rectangle.on.rectangle": "\ue04a", // video_library
        "play.rectangle.on.rectangle.fill": "\ue04a", // video_library
        "plus": "\ue145", // add
        "puzzlepiece.extension.fill": "\ue87b", // extension
        "questionmark.circle": "\ue8fd", // help_outline
        "rectangle.grid.1x2": "\ue8e9", // view_agenda
        "rectangle.grid.2x2": "\ue9b0", // grid_view
        "rectangle.portrait.and.arrow.right": "\ue9ba", // logout
        "safari": "\ue87a", // explore
        "scope": "\ue1b3", // gps_fixed
        "shippingbox": "\ue574", // category
        "slider.horizontal.3": "\ue429", // tune
        "speedometer": "\ue9e4", // speed
        "square": "\ue835", // check_box_outline_blank
        "square.grid.2x2": "\ue9b0", // grid_view
        "star": "\ue83a", // star_border
        "star.fill": "\ue838", // star
        "star.slash": "\ue83a", // star_border
        "text.bubble": "\ue0b7", // chat
        "textformat": "\ue165", // text_format
        "trash": "\ue872", // delete
        "tray.full": "\ue156", // inbox
        "video.fill": "\ue04b", // videocam
        "waveform": "\ue1b8", // graphic_eq
        "wifi.slash": "\ue648", // wifi_off
        "wrench.and.screwdriver": "\ue869", // build
        "wrench.and.screwdriver.fill": "\ue869", // build
        "xmark": "\ue5cd", // close
        "xmark.circle.fill": "\ue5c9", // cancel
        "xmark.octagon.fill": "\ue99a"  // dangerous
    })

    function has(name: string): bool {
        return typeof glyphs[name] === "string"
    }

    // The glyph text for a symbol name; empty, with a warning, for an unknown name.
    function glyph(name: string): string {
        if (has(name))
            return glyphs[name]
        if (name !== "")
            console.warn("Símbolo sem ícone na tabela Symbols:", name)
        return ""
    }
}
