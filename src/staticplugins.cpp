// A statically linked toolkit loads no plugins at run time: these are built in, in this
// order. The image formats of Qt's separate module are imported where the toolkit has them.
#include <QtPlugin>

Q_IMPORT_PLUGIN(QWindowsVistaStylePlugin)
Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
Q_IMPORT_PLUGIN(QGifPlugin)
#ifdef NOCTURO_HAVE_QICNSPlugin
Q_IMPORT_PLUGIN(QICNSPlugin)
#endif
Q_IMPORT_PLUGIN(QICOPlugin)
#ifdef NOCTURO_HAVE_QJp2Plugin
Q_IMPORT_PLUGIN(QJp2Plugin)
#endif
Q_IMPORT_PLUGIN(QJpegPlugin)
#ifdef NOCTURO_HAVE_QMngPlugin
Q_IMPORT_PLUGIN(QMngPlugin)
#endif
#ifdef NOCTURO_HAVE_QTgaPlugin
Q_IMPORT_PLUGIN(QTgaPlugin)
#endif
#ifdef NOCTURO_HAVE_QTiffPlugin
Q_IMPORT_PLUGIN(QTiffPlugin)
#endif
#ifdef NOCTURO_HAVE_QWbmpPlugin
Q_IMPORT_PLUGIN(QWbmpPlugin)
#endif
#ifdef NOCTURO_HAVE_QWebpPlugin
Q_IMPORT_PLUGIN(QWebpPlugin)
#endif
Q_IMPORT_PLUGIN(QGenericEnginePlugin)
